"""Model edges through the tremora program: two shots of one run against each
other (the PML work arrays are released and recreated clean), an SH wave
through PML edges against a P wave, identical bytes
for one and several threads with mixed edges, and a free top with an air layer
of k rows against the flat model k rows higher. Models and signatures are
written with numpy through the independent SU reader's writer."""

import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(os.path.dirname(__file__), "..", "tools")))
import su_reader as su  # noqa: E402

TREMORA = os.environ.get("TREMORA_BIN", "tremora")
DX = 5.0


class Run:
    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tremora_edges_")
        self.path = self._tmp.name

    def file(self, name):
        return os.path.join(self.path, name)

    def model(self, name, values):
        """values[ix, iz]: one trace per x, one sample per depth."""
        values = np.asarray(values, np.float32)
        hs = [dict(tracl=i + 1, trid=130, d1=DX, d2=DX, f1=0.0, f2=i * DX, gx=int(round(i * DX * 1000)),
                   scalco=-1000) for i in range(values.shape[0])]
        su.write_su(self.file(name), hs, values)

    def wavelet(self, dt, ns, f, t0):
        t = np.arange(ns) * dt
        a = (np.pi * f * (t - t0)) ** 2
        w = ((1 - 2 * a) * np.exp(-a)).astype(np.float32)
        su.write_su(self.file("wav.su"), [dict(tracl=1, dt=int(round(dt * 1e6)), d1=dt)], w[None, :])

    def run(self, *params, threads=None):
        env = dict(os.environ)
        env["OMP_WAIT_POLICY"] = "passive"  # a crowded test machine stays usable
        if threads is not None:
            env["OMP_NUM_THREADS"] = str(threads)
        for f in os.listdir(self.path):
            if f.startswith("recv"):
                os.remove(self.file(f))
        r = subprocess.run([TREMORA] + list(params), cwd=self.path, capture_output=True, text=True, env=env,
                           timeout=600)
        if r.returncode != 0:
            raise AssertionError("tremora failed (%d):\n%s" % (r.returncode, r.stderr[-3000:]))
        return r

    def records(self):
        return {f: hashlib.sha256(open(self.file(f), "rb").read()).hexdigest()
                for f in sorted(os.listdir(self.path)) if f.startswith("recv")}

    def read(self, name):
        return su.read_su(self.file(name))

    def close(self):
        self._tmp.cleanup()


def fields(headers, data, key):
    """Groups the traces of a receiver file by the value of one header word."""
    out = {}
    for h, tr in zip(headers, data):
        out.setdefault(h[key], []).append(tr)
    return {k: np.array(v) for k, v in out.items()}


class TwoShots(unittest.TestCase):
    """Two shots at the same place in one run record the same samples: the
    second shot's PML starts from zero memory and a fresh profile."""

    def check(self, scheme, edges):
        w = Run()
        try:
            nx, nz = 81, 61
            w.model("cp.su", np.full((nx, nz), 2000.0))
            w.model("cs.su", np.full((nx, nz), 1150.0))
            w.model("ro.su", np.full((nx, nz), 1500.0))
            w.wavelet(0.0005, 401, 25.0, 0.04)
            w.run("file_cp=cp.su", "file_cs=cs.su", "file_den=ro.su", "file_src=wav.su", "ischeme=%d" % scheme,
                  "iorder=4", "xsrc=200", "zsrc=150", "nshot=2", "dxshot=0", "tmod=0.25", "dtrcv=0.001",
                  "ntaper=20", "fmax=40", "xrcv1=20", "xrcv2=380", "dxrcv=40", "zrcv1=20", "rec_type_vz=1", "rec_type_p=1",
                  *edges)
            h, p = w.read("recv_rp.su")
            self.assertEqual(len(p), 2 * 10)
            first, second = p[:10], p[10:]
            self.assertGreater(np.max(np.abs(first)), 0.0)
            np.testing.assert_array_equal(first, second)
            _, vz = w.read("recv_rvz.su")
            np.testing.assert_array_equal(vz[:10], vz[10:])
        finally:
            w.close()

    def test_acoustic_pml(self):
        self.check(1, ["top=2", "bottom=2", "left=2", "right=2"])

    def test_acoustic_pml_and_free_top(self):
        self.check(1, ["top=1", "bottom=2", "left=2", "right=4"])

    def test_acoustic_pml_beside_rigid_walls(self):
        self.check(1, ["top=3", "bottom=2", "left=3", "right=2"])

    def test_profile_reported_for_every_shot(self):
        """verbose=3 lists the damping profile, rebuilt at the start of every shot:
        sigmax = 3 cp ln(1/R) / (2 (npml-1) dx), sigmu[k] = sigmax (k/(npml-1))^m."""
        w = Run()
        try:
            n, nx, nz, cp, R, m = 12, 41, 41, 2000.0, 1e-4, 3.0
            w.model("cp.su", np.full((nx, nz), cp))
            w.model("ro.su", np.full((nx, nz), 1500.0))
            w.wavelet(0.0005, 201, 25.0, 0.04)
            r = w.run("file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "xsrc=100", "zsrc=100",
                      "tmod=0.02", "ntaper=%d" % n, "R=%g" % R, "m=%g" % m, "top=2", "bottom=4", "left=2",
                      "right=1", "nshot=2", "dxshot=0", "verbose=3", "xrcv1=0", "xrcv2=200", "dxrcv=50",
                      "zrcv1=50")
            rows = [l.split("PML: ")[1] for l in r.stderr.splitlines() if "PML: sigmax=" in l]
            self.assertEqual(len(rows), 2 * n)
            sigmax = 3 * cp * np.log(1 / R) / (2 * (n - 1) * DX)
            for i, row in enumerate(rows):
                k = i % n
                words = row.replace("=", " ").split()
                self.assertAlmostEqual(float(words[1]) / sigmax, 1.0, places=5)
                self.assertEqual(words[4], "sigmu[%d]" % k)
                self.assertAlmostEqual(float(words[5]), sigmax * (k / (n - 1)) ** m, delta=1e-5 * sigmax)
                self.assertAlmostEqual(float(words[6]), k / (n - 1), places=6)
        finally:
            w.close()


class ShThroughPml(unittest.TestCase):
    """An SH wave leaves through PML edges as a P wave does. In a homogeneous
    model the SH equations are the acoustic ones with the stresses scaled by a
    constant, so the share of the wave energy left in the grid after the wave
    has passed the edges must be the acoustic one; free and rigid edges, which
    reflect everything, keep the energy in the grid."""

    def energy_left(self, sh, edge):
        """Energy of the 0.25 s snapshot over that of the 0.09 s one, when the
        source has stopped and the wave has not yet reached an edge."""
        w = Run()
        try:
            n, cp, rho = 61, 2000.0, 1500.0
            w.model("cp.su", np.full((n, n), cp))
            w.model("ro.su", np.full((n, n), rho))
            w.wavelet(0.0005, 201, 25.0, 0.04)
            mid = "%g" % ((n - 1) * DX / 2)
            w.run("file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "iorder=4", "sh=%d" % sh,
                  "xsrc=" + mid, "zsrc=" + mid, "tmod=0.25", "ntaper=20", "fmax=40",
                  *("%s=%d" % (e, edge) for e in ("top", "bottom", "left", "right")),
                  "tsnap1=0.09", "tsnap2=0.25", "dtsnap=0.16", "sna_type_p=1", "sna_type_vx=1", "sna_type_vz=1",
                  "rec_type_p=0", "rec_type_vz=0", "file_snap=snap.su", threads=2)
            p, vx, vz = (w.read(f)[1].astype(np.float64).reshape(2, n, n)
                         for f in ("snap_sp.su", "snap_svx.su", "snap_svz.su"))
            modulus = rho * cp * cp
            if sh:  # p is the out-of-plane velocity, vx and vz the shear stresses
                e = rho * p ** 2 + (vx ** 2 + vz ** 2) / modulus
            else:
                e = p ** 2 / modulus + rho * (vx ** 2 + vz ** 2)
            e = e.sum(axis=(1, 2))
            return e[1] / e[0]
        finally:
            w.close()

    def test_sh_leaves_as_acoustic(self):
        acoustic = self.energy_left(0, 2)
        sh = self.energy_left(1, 2)
        self.assertLess(acoustic, 1e-4)
        self.assertAlmostEqual(sh / acoustic, 1.0, delta=0.01, msg="SH %g, acoustic %g" % (sh, acoustic))
        for edge in (1, 3):
            self.assertGreater(self.energy_left(1, edge), 0.9, "SH with edge type %d" % edge)


class EdgeMixThreads(unittest.TestCase):
    """Identical receiver bytes for 1, 3 and 8 threads with every edge type in
    one run: a rugged free top, a PML, a rigid wall and a taper (acoustic orders
    2 and 6, elastic with the free top on the topography)."""

    def test_identical_bytes(self):
        w = Run()
        try:
            nx, nz = 90, 64
            x = np.arange(nx)[:, None]
            z = np.arange(nz)[None, :]
            air = (3 + 2 * np.sin(x / 6.0)).astype(int) * (x > 8)
            cp = np.where(z < air, 0.0, 2000.0) + 300.0 * (z > 40)
            cs = np.where(z < air, 0.0, 1100.0 + 0.0 * x)
            w.model("cp.su", cp)
            w.model("cs.su", cs)
            w.model("ro.su", np.full((nx, nz), 1300.0))
            w.wavelet(0.0004, 501, 25.0, 0.04)
            common = ["file_cp=cp.su", "file_cs=cs.su", "file_den=ro.su", "file_src=wav.su", "xsrc=220",
                      "zsrc=60", "tmod=0.18", "dtrcv=0.0008", "ntaper=12", "fmax=40", "xrcv1=0", "xrcv2=435", "dxrcv=15",
                      "zrcv1=0", "rec_type_vx=1", "rec_type_vz=1", "rec_type_p=1"]
            cases = [["ischeme=1", "iorder=2", "top=1", "left=2", "right=3", "bottom=4"],
                     ["ischeme=1", "iorder=6", "top=1", "left=3", "right=2", "bottom=2"],
                     ["ischeme=3", "iorder=4", "top=1", "left=4", "right=3", "bottom=1"],
                     ["ischeme=1", "iorder=4", "top=3", "left=3", "right=3", "bottom=3"]]
            for case in cases:
                sums = {}
                for n in (1, 3, 8):
                    w.run(*common, *case, threads=n)
                    sums[n] = w.records()
                self.assertIn("recv_rvz.su", sums[1], case)
                for n in (3, 8):
                    self.assertEqual(sums[n], sums[1], "%s with %d threads" % (case, n))
                _, vz = w.read("recv_rvz.su")
                self.assertGreater(np.max(np.abs(vz)), 0.0, case)
        finally:
            w.close()


class Topography(unittest.TestCase):
    """A free top follows the first row of non-zero velocity in every column: k
    rows of air over the model record, k rows lower, what the flat model records,
    in the acoustic and in the elastic scheme."""

    def traces(self, scheme, k):
        w = Run()
        try:
            nx, nz = 80, 50
            x = np.arange(nx)[:, None]
            z = np.arange(nz + k)[None, :]
            solid = z >= k
            cp = np.where(solid, 2000.0 + 200.0 * (x > 45), 0.0)
            cs = np.where(solid, 1150.0 + 0.0 * x, 0.0)
            w.model("cp.su", cp)
            w.model("cs.su", cs)
            w.model("ro.su", np.full((nx, nz + k), 1400.0))
            w.wavelet(0.0005, 401, 25.0, 0.04)
            w.run("file_cp=cp.su", "file_cs=cs.su", "file_den=ro.su", "file_src=wav.su", "ischeme=%d" % scheme,
                  "iorder=4", "xsrc=150", "zsrc=%g" % (DX * (k + 5)), "tmod=0.2", "dtrcv=0.001", "ntaper=15", "fmax=40",
                  "top=1", "left=4", "right=4", "bottom=4", "xrcv1=0", "xrcv2=390", "dxrcv=30",
                  "zrcv1=%g" % (DX * (k + 2)), "rec_type_vx=1", "rec_type_vz=1", "rec_type_p=1",
                  *(["rec_type_txx=1", "rec_type_tzz=1", "rec_type_txz=1"] if scheme > 2 else []))
            return {f: w.read(f)[1] for f in w.records()}
        finally:
            w.close()

    def test_air_layer_is_the_flat_model_shifted(self):
        for scheme in (1, 3):
            flat = self.traces(scheme, 0)
            self.assertGreaterEqual(len(flat), 3)
            self.assertGreater(np.max(np.abs(flat["recv_rvz.su"])), 0.0)
            for k in (1, 3):
                shifted = self.traces(scheme, k)
                self.assertEqual(sorted(shifted), sorted(flat))
                for f in flat:
                    np.testing.assert_array_equal(shifted[f], flat[f], "scheme %d, %d air rows, %s" % (scheme, k, f))


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
    else:
        unittest.main(verbosity=2)
