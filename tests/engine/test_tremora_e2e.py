"""End-to-end checks of the tremora program on small acoustic models: the
analytic Green's function, reciprocity, identical bytes for any thread count,
split receiver records, sinking and free-surface rows, and failure paths."""

import hashlib
import os
import re
import unittest

import numpy as np

from tremora_runs import Workdir, write_model, write_wavelet, ricker

C, RHO = 2000.0, 1500.0
F, T0 = 15.0, 0.1  # Ricker peak 15 Hz: about 40 Hz at most, 50 m = 10 points at dx = 5


def analytic_pressure(t, r, c=C, rho=RHO):
    """Pressure of a unit volume-injection point source in 2-D whose rate is the
    Ricker signature: rho * G2D * s, with G2D(t) = H(t - r/c) / (2 pi sqrt(t^2 - r^2/c^2)).
    The substitution tau = (r/c) cosh(u) removes the singularity:
    p(t) = rho / (2 pi) * integral_0^inf s(t - (r/c) cosh u) du."""
    u = np.linspace(0.0, 12.0, 24001)
    tau = t[:, None] - (r / c) * np.cosh(u)[None, :]
    return rho / (2 * np.pi) * np.trapz(ricker(tau, F, T0), u, axis=1)


def homogeneous(w, dx, size):
    n = int(round(size / dx)) + 1
    write_model(w.file("cp.su"), np.full((n, n), C), dx)
    write_model(w.file("ro.su"), np.full((n, n), RHO), dx)


ABSORBING = ["top=4", "left=4", "right=4", "bottom=4"]


class AnalyticGreensFunction(unittest.TestCase):
    """A point source in a homogeneous medium against the 2-D Green's function
    convolved with the injected signature, before any edge can answer."""

    receivers = [(700.0, 500.0), (500.0, 710.0), (650.0, 650.0)]

    def errors(self, dx, order):
        w = Workdir()
        try:
            homogeneous(w, dx, 1000.0)
            dt = 0.1 * dx / C
            write_wavelet(w.file("wav.su"), dt, int(0.35 / dt) + 1, F, T0)
            xs = ",".join("%g" % x for x, _ in self.receivers)
            zs = ",".join("%g" % z for _, z in self.receivers)
            w.run("file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "iorder=%d" % order,
                  "xsrc=500", "zsrc=500", "xrcva=" + xs, "zrcva=" + zs, "dtrcv=%g" % dt, "dt=%g" % dt,
                  "tmod=0.3", "ntaper=20", "rec_type_vz=0", "fmax=40", *ABSORBING)
            hdr, p = w.read("recv_rp.su")
            t = np.arange(p.shape[1]) * dt
            out = []
            for i, (x, z) in enumerate(self.receivers):
                ref = analytic_pressure(t, np.hypot(x - 500.0, z - 500.0))
                out.append(np.sqrt(np.mean((p[i] - ref) ** 2) / np.mean(ref ** 2)))
            return out
        finally:
            w.cleanup()

    def test_within_one_percent_and_converging(self):
        coarse = self.errors(5.0, 4)
        for e in coarse:
            self.assertLess(e, 0.01)
        fine = self.errors(2.5, 4)
        for ec, ef in zip(coarse, fine):
            self.assertLess(ef, 0.5 * ec)

    def test_order_six_within_one_percent(self):
        for e in self.errors(5.0, 6):
            self.assertLess(e, 0.01)

    def test_order_two_converges_at_second_order(self):
        # order 2 disperses visibly at 10 points per wavelength; halving the
        # spacing must cut its error about four times
        coarse = self.errors(5.0, 2)
        fine = self.errors(2.5, 2)
        for ec, ef in zip(coarse, fine):
            self.assertLess(ef, ec / 3.0)
            self.assertLess(ef, 0.015)


def heterogeneous(w, dx=5.0, nx=161, nz=141, seed=3):
    """Two layers, a high-velocity lens and a rough density."""
    rng = np.random.default_rng(seed)
    x = np.arange(nx)[:, None] * dx
    z = np.arange(nz)[None, :] * dx
    cp = np.where(z < 300.0, 1800.0, 2400.0) + 0 * x
    cp = np.where((x - 400.0) ** 2 + (z - 380.0) ** 2 < 80.0 ** 2, 2900.0, cp)
    ro = 1000.0 + 800.0 * (z > 300.0) + 100.0 * rng.random((nx, nz))
    write_model(w.file("cp.su"), cp, dx)
    write_model(w.file("ro.su"), ro, dx)


class Reciprocity(unittest.TestCase):
    """Source and receiver swapped in a heterogeneous medium record the same trace."""

    def test_swapped_source_and_receiver(self):
        w = Workdir()
        try:
            heterogeneous(w)
            dt = 0.0005
            write_wavelet(w.file("wav.su"), dt, 801, 20.0, 0.06)
            a, b = (250.0, 200.0), (560.0, 520.0)
            traces = []
            for s, r in ((a, b), (b, a)):
                w.run("file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "iorder=4",
                      "xsrc=%g" % s[0], "zsrc=%g" % s[1], "xrcva=%g" % r[0], "zrcva=%g" % r[1],
                      "dtrcv=%g" % dt, "tmod=0.3", "ntaper=30", "rec_type_vz=0", *ABSORBING)
                traces.append(w.read("recv_rp.su")[1][0].astype(np.float64))
            scale = np.max(np.abs(traces[0]))
            self.assertGreater(scale, 0.0)
            self.assertLess(np.max(np.abs(traces[0] - traces[1])) / scale, 1e-5)
        finally:
            w.cleanup()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class ThreadCounts(unittest.TestCase):
    """Identical output bytes for 1, 2, 7 and 15 threads: topography, a free
    surface, coinciding sources, every velocity and pressure record, two shots."""

    def test_identical_bytes(self):
        w = Workdir()
        try:
            dx, nx, nz = 5.0, 90, 70
            x = np.arange(nx)[:, None]
            z = np.arange(nz)[None, :]
            cp = np.where(z < 3 + (x // 10), 0.0, 2000.0) + 400.0 * (z > 40)
            write_model(w.file("cp.su"), cp, dx)
            write_model(w.file("ro.su"), np.full((nx, nz), 1200.0), dx)
            write_wavelet(w.file("wav.su"), 0.0005, 401, 25.0, 0.04)
            params = ["file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "iorder=4",
                      "xsrca=150,150,300", "zsrca=100,100,120", "rec_type_vx=1", "rec_type_vz=1",
                      "rec_type_p=1", "rec_type_pp=1", "rec_int_vz=2", "dtrcv=0.001", "tmod=0.15",
                      "rec_ntsam=40", "ntaper=15", "xrcv1=0", "xrcv2=440", "dxrcv=10", "zrcv1=30",
                      "nshot=2", "dxshot=50"]
            sums = {}
            for n in (1, 2, 7, 15):
                for f in os.listdir(w.path):
                    if f.startswith("recv"):
                        os.remove(w.file(f))
                w.run(*params, threads=n)
                sums[n] = {f: digest(w.file(f)) for f in sorted(os.listdir(w.path)) if f.startswith("recv")}
            self.assertIn("recv_001_rp.su", sums[1])
            for n in (2, 7, 15):
                self.assertEqual(sums[n], sums[1], "%d threads" % n)
            _, p = w.read("recv_001_rp.su")
            self.assertGreater(np.max(np.abs(p)), 0.0)
        finally:
            w.cleanup()


class SplitRecords(unittest.TestCase):
    """Records longer than the buffers go into numbered files, the last holding
    the remainder; stitched back together they equal the unsplit record."""

    def run_case(self, nt):
        w = Workdir()
        try:
            homogeneous(w, 5.0, 300.0)
            dt = 0.0005
            write_wavelet(w.file("wav.su"), dt, 200, 40.0, 0.03)
            common = ["file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "xsrc=150",
                      "zsrc=150", "xrcv1=100", "xrcv2=200", "dxrcv=25", "zrcv1=160", "dtrcv=%g" % (2 * dt),
                      "tmod=%g" % ((nt - 1) * dt), "ntaper=10", "nshot=2", "dxshot=10", "fmax=50"]
            w.run(*common)
            whole_h, whole = w.read("recv_rp.su")
            for f in os.listdir(w.path):
                if f.startswith("recv"):
                    os.remove(w.file(f))
            w.run(*common, "rec_ntsam=3")
            files = sorted(f for f in os.listdir(w.path) if f.startswith("recv") and f.endswith("_rp.su"))
            parts = [w.read(f) for f in files]
            return whole_h, whole, files, parts
        finally:
            w.cleanup()

    def check_headers(self, hdrs, nsam, nrec=5):
        self.assertEqual(len(hdrs), 2 * nrec)
        for k, h in enumerate(hdrs):
            shot, i = divmod(k, nrec)
            self.assertEqual(h["ns"], nsam)
            self.assertEqual(h["fldr"], shot + 1)
            self.assertEqual(h["tracl"], shot * nrec + i + 1)
            self.assertEqual(h["tracf"], i + 1)
            self.assertEqual(h["ntr"], (shot + 1) * nrec)
            self.assertEqual(h["trwf"], nrec)
            self.assertEqual(h["dt"], 1000)
            self.assertEqual(h["scalco"], -1000)
            self.assertEqual(h["gx"], (100 + 25 * i) * 1000)
            self.assertEqual(h["sx"], (150 + 10 * shot) * 1000)
            self.assertEqual(h["offset"], 100 + 25 * i - 150 - 10 * shot)
            self.assertEqual(h["sdepth"], 150000)
            self.assertEqual(h["gelev"], -160000)
            self.assertAlmostEqual(h["d2"], 25.0)
            self.assertEqual(h["f1"], 0.0)

    def test_thirteen_steps_three_files(self):
        whole_h, whole, files, parts = self.run_case(13)
        self.assertEqual(files, ["recv_001_rp.su", "recv_002_rp.su", "recv_003_rp.su"])
        self.assertEqual([p[1].shape[1] for p in parts], [3, 3, 1])
        for (h, _), n in zip(parts, (3, 3, 1)):
            self.check_headers(h, n)
        self.check_headers(whole_h, 7)
        np.testing.assert_array_equal(np.concatenate([p[1] for p in parts], axis=1), whole)

    def test_eleven_steps_two_full_files(self):
        whole_h, whole, files, parts = self.run_case(11)
        self.assertEqual(files, ["recv_001_rp.su", "recv_002_rp.su"])
        self.assertEqual([p[1].shape[1] for p in parts], [3, 3])
        np.testing.assert_array_equal(np.concatenate([p[1] for p in parts], axis=1), whole)


class SinkingAndSurface(unittest.TestCase):
    """Receivers and shots in air move below it; the free surface follows the
    topography and a pressure shot on it still injects; pressure receivers left on
    it are warned about."""

    def setUp(self):
        self.w = Workdir()
        dx, self.nx, nz = 5.0, 60, 60
        x = np.arange(self.nx)[:, None]
        z = np.arange(nz)[None, :]
        self.air = 4 + x // 12  # rows of air in each column
        cp = np.where(z < self.air, 0.0, 2000.0)
        write_model(self.w.file("cp.su"), cp, dx)
        write_model(self.w.file("ro.su"), np.full((self.nx, nz), 1500.0), dx)
        write_wavelet(self.w.file("wav.su"), 0.0005, 301, 25.0, 0.04)
        self.common = ["file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "xsrc=150", "zsrc=0",
                       "xrcv1=0", "xrcv2=295", "dxrcv=5", "zrcv1=0", "dtrcv=0.001", "tmod=0.08",
                       "ntaper=10", "rec_type_vz=0"]

    def tearDown(self):
        self.w.cleanup()

    def test_receivers_shots_and_surface(self):
        for sink in (0, 2):
            r = self.w.run(*self.common, "sinkdepth=%d" % sink, "verbose=4")
            hdr, p = self.w.read("recv_rp.su")
            rows = np.array([-h["gelev"] / 1000.0 / 5.0 for h in hdr])
            np.testing.assert_array_equal(rows, self.air[:, 0] + sink)
            self.assertEqual(hdr[0]["sdepth"], int(self.air[30, 0]) * 5000)  # the shot sank as well
            topo = [l for l in r.stderr.splitlines() if "Topgraphy surface" in l]
            self.assertEqual(len(topo), self.nx)  # every column has air on top
            self.assertGreater(np.max(np.abs(p)), 0.0)  # the shot on the surface row injected
            self.assertTrue(np.all(np.isfinite(p)))

    def test_flat_model_has_no_topography(self):
        write_model(self.w.file("flat.su"), np.full((self.nx, 60), 2000.0), 5.0)
        r = self.w.run(*self.common, "file_cp=flat.su", "verbose=4")
        self.assertNotIn("Topgraphy surface", r.stderr)
        hdr, _ = self.w.read("recv_rp.su")
        self.assertTrue(all(h["gelev"] == 0 for h in hdr))
        self.assertEqual(hdr[0]["sdepth"], 0)

    def test_level_properties_below_the_air(self):
        r = self.w.run(*self.common, "verbose=1")
        line = [l for l in r.stderr.splitlines() if "level properties" in l]
        self.assertEqual(len(line), 1)
        self.assertIn("cp=2000.00", line[0])
        self.assertIn("rho=1500.00", line[0])

    def test_pressure_receivers_on_the_free_surface_are_warned_about(self):
        """The default receiver line at zmin under the default free top records the
        zero the surface condition holds: one warning at every verbosity, naming
        the depth one grid point down; none once the receivers are there."""
        n = (self.nx, 60)
        write_model(self.w.file("flat.su"), np.full(n, 2000.0), 5.0)
        write_model(self.w.file("cs.su"), np.full(n, 1200.0), 5.0)
        flat = [*self.common, "file_cp=flat.su", "zsrc=100"]

        def warnings(r, field="pressure"):
            return [l for l in r.stderr.splitlines() if "%s receivers lie on a free surface" % field in l]

        for verbose in (0, 1):
            r = self.w.run(*flat, "verbose=%d" % verbose)
            said = warnings(r)
            self.assertEqual(len(said), 1, r.stderr[-2000:])
            self.assertIn("60 of the 60 pressure receivers", said[0])
            self.assertIn("from (x=0.00, z=0.00) to (x=0.00, z=5.00)", said[0])
            _, p = self.w.read("recv_rp.su")
            self.assertFalse(np.any(p), "the warned receivers recorded pressure")
        for fix in ("zrcv1=5", "sinkdepth=1"):
            r = self.w.run(*flat, fix)
            self.assertEqual(warnings(r), [], fix)
            _, p = self.w.read("recv_rp.su")
            self.assertTrue(np.all(np.abs(p).max(axis=1) > 0), fix)

        # below topography the receivers sink onto the surface row of their column
        self.assertEqual(len(warnings(self.w.run(*self.common, "zsrc=100", "sinkdepth=0"))), 1)
        self.assertEqual(warnings(self.w.run(*self.common, "zsrc=100", "sinkdepth=1")), [])
        # a free left edge holds the pressure of its first column at zero too
        r = self.w.run(*flat, "left=1", "xrcv1=0", "xrcv2=0", "dxrcv=0", "zrcv1=50", "zrcv2=100", "dzrcv=5")
        self.assertIn("11 of the 11 pressure receivers", warnings(r)[0])
        self.assertIn("from (x=0.00, z=50.00) to (x=5.00, z=50.00)", warnings(r)[0])
        # the elastic schemes record tzz in its place; scheme -1 has no free surface
        elastic = [*flat, "ischeme=3", "file_cs=cs.su", "fmax=30", "rec_type_tzz=1"]
        self.assertEqual(len(warnings(self.w.run(*elastic), "tzz")), 1)
        _, tzz = self.w.read("recv_rtzz.su")
        self.assertFalse(np.any(tzz), "the warned receivers recorded tzz")
        self.assertEqual(warnings(self.w.run(*elastic, "zrcv1=5"), "tzz"), [])
        self.assertEqual(warnings(self.w.run(*flat, "ischeme=-1")), [])
        self.assertEqual(warnings(self.w.run(*flat, "rec_type_p=0", "rec_type_vz=1")), [])


class FailuresAndEdgeRuns(unittest.TestCase):
    def setUp(self):
        self.w = Workdir()
        homogeneous(self.w, 5.0, 300.0)
        write_wavelet(self.w.file("wav.su"), 0.0005, 301, 25.0, 0.04)
        self.common = ["file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "xsrc=150",
                       "zsrc=150", "ntaper=10", "dtrcv=0.001"]

    def tearDown(self):
        self.w.cleanup()

    def test_no_receivers_is_a_legal_run(self):
        open(self.w.file("none.txt"), "w").close()
        r = self.w.run(*self.common, "tmod=0.05", "rcv_txt=none.txt", "verbose=1")
        self.assertEqual(r.returncode, 0)
        self.assertFalse([f for f in os.listdir(self.w.path) if f.startswith("recv")])

    def test_scale_without_pressure_warns_and_skips(self):
        r = self.w.run(*self.common, "tmod=0.05", "scale=1", "rec_type_p=0", "rec_type_vz=1")
        self.assertEqual(r.returncode, 0)
        self.assertIn("no scaling", r.stderr)
        self.assertNotIn("is scaled with distance", r.stderr)

    def test_scale_multiplies_by_root_distance(self):
        base = ["tmod=0.05", "xrcv1=100", "xrcv2=200", "dxrcv=50", "zrcv1=150", "rec_type_vz=0"]
        self.w.run(*self.common, *base)
        _, plain = self.w.read("recv_rp.su")
        r = self.w.run(*self.common, *base, "scale=1")
        _, scaled = self.w.read("recv_rp.su")
        self.assertEqual(r.stderr.count("is scaled with distance"), 3)
        np.testing.assert_allclose(scaled, plain * np.sqrt([50.0, 0.0, 50.0])[:, None], rtol=1e-6)

    def test_unstable_run_stops_and_keeps_only_finite_samples_under_temporary_names(self):
        # dt far above the Courant limit; the check is disabled on purpose
        r = self.w.run(*self.common, "dt=0.004", "tmod=2.0", "dtrcv=0.004", "disable_check=1", "rec_ntsam=5",
                       "xrcv1=100", "xrcv2=200", "dxrcv=50", "zrcv1=150", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn("NaN or Inf", r.stderr)
        self.assertRegex(r.stderr, r"time step \d+")
        written = sorted(f for f in os.listdir(self.w.path) if f.startswith("recv"))
        # the files numbered before the blow-up are kept, but not under their final names
        self.assertTrue(written)
        left = dict(reversed(m) for m in re.findall(r"incomplete output (\S+) is left as (\S+)", r.stderr))
        self.assertEqual(sorted(left), written)
        for f in written:
            self.assertTrue(f.startswith(left[f] + ".partial-"), f)
            _, d = self.w.read(f)
            self.assertEqual(d.shape, (3, 5))
            self.assertTrue(np.all(np.isfinite(d)), f)


class PlaneWavePositions(unittest.TestCase):
    """A plane wave's sources are offsets from the shot, also when each source has a
    random signature row of its own; its energy is centred under the shot."""

    def setUp(self):
        self.w = Workdir()
        homogeneous(self.w, 5.0, 600.0)
        write_wavelet(self.w.file("wav.su"), 0.0005, 301, 25.0, 0.04)

    def tearDown(self):
        self.w.cleanup()

    def centre(self, *extra):
        self.w.run("file_cp=cp.su", "file_den=ro.su", "ischeme=1", "plane_wave=1", "nsrc=21", "xsrc=400",
                   "zsrc=100", "ntaper=20", "tmod=0.15", "dt=0.0005", "xrcv1=50", "xrcv2=550", "dxrcv=25",
                   "zrcv1=200", "rec_type_vz=0", *extra, threads=2)
        h, d = self.w.read("recv_rp.su")
        x = np.array([hh["gx"] / 1000.0 for hh in h])
        e = np.sum(d.astype(np.float64) ** 2, axis=1)
        return float(np.sum(x * e) / np.sum(e))

    def test_energy_is_centred_under_the_shot(self):
        for extra in (["file_src=wav.su"], ["wav_random=1", "fmax=30"]):
            self.assertAlmostEqual(self.centre(*extra), 400.0, delta=60.0, msg=str(extra))


class SelfDocumentation(unittest.TestCase):
    def test_shown_without_parameters_on_a_terminal(self):
        import pty
        import subprocess
        from tremora_runs import TREMORA
        master, slave = pty.openpty()
        r = subprocess.run([TREMORA], stdin=slave, stdout=slave, stderr=subprocess.PIPE, timeout=60)
        os.close(slave)
        os.close(master)
        text = r.stderr.decode(errors="replace")
        self.assertIn(" tremora - elastic acoustic finite difference wavefield modeling ", text)
        sections = [" IO PARAMETERS:", " OPTIONAL PARAMETERS:", " SHOT AND GENERAL SOURCE DEFINITION:",
                    " PLANE WAVE SOURCE DEFINITION:", " RANDOM SOURCE DEFINITION FOR SEISMIC INTERFEROMTERY:",
                    " SNAP SHOT SELECTION:", " RECEIVER SELECTION:"]
        positions = [text.find(s) for s in sections]
        self.assertTrue(all(p >= 0 for p in positions))
        self.assertEqual(positions, sorted(positions))
        for line in text.splitlines():
            if line.startswith("   ") and not line.startswith("    ") and "=" in line[:23]:
                self.assertEqual(line[22], " ", line)
                self.assertNotEqual(line[23], " ", line)
        self.assertNotEqual(r.returncode, 0)


if __name__ == "__main__":
    unittest.main()
