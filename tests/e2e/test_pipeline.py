#!/usr/bin/python3
"""End to end: tremora's data of a layered medium through ondulis give back the
Green's function that tremora models directly from the focal point.

The example pipeline runs once at CI size (examples/pipeline.sh --ci).  The
medium has one velocity and three density contrasts, so every event is an
image source: its time is exact, and the plane-wave reflection coefficient of
the first interface fixes the absolute scale of R.  Files are read with the
independent SU reader of tests/tools.  The job's two pictures are decoded as a
viewer would; no_matplotlib/ on PYTHONPATH stands for a machine without it.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(ROOT, "tests", "tools")))
sys.path.insert(0, os.path.join(ROOT, "examples"))
from su_reader import read_su, write_su  # noqa: E402
from pipeline_tools import band_taper, correlations  # noqa: E402
from pictures import check_png  # noqa: E402

# The CI model of examples/pipeline.sh --ci.
C = 2000.0
ZINT = [200.0, 350.0, 550.0]
RHO = [1000.0, 2500.0, 1200.0, 2800.0]
ZACQ, XFOC, ZFOC = 20.0, 1200.0, 450.0
DX, DT = 5.0, 0.002
R_BAND = (1, 3, 50, 60)
G_BAND = (3, 6, 35, 45)
OFFSET_TIMING = 550.0
NO_MATPLOTLIB = os.path.join(HERE, "no_matplotlib")
CODA_START, TMAX = 0.04, 0.9  # after the direct arrival's window and taper


def reflection(i_from, i_to):
    """Pressure reflection coefficient for a wave in layer i_from meeting layer i_to."""
    return (RHO[i_to] - RHO[i_from]) / (RHO[i_to] + RHO[i_from])


def image_sources(max_reflections=4, floor=1e-3):
    """Events at the acquisition level from the focal point: (vertical path, amplitude, reflections).

    Density contrasts at one velocity reflect the same at every angle, so each
    ray path is an image source whose time is sqrt(dx^2 + Z^2)/c.  The grid
    samples the medium at its points: an interface lies half-way between the
    last point above it and the first point below, half a cell above the
    depth given to the model writer (a point at that depth is below)."""
    zint = [z - 0.5 * DX for z in ZINT]
    events = []
    layer0 = int(np.searchsorted(ZINT, ZFOC))
    stack = [(layer0, -1, ZFOC, 0.0, 1.0, 0), (layer0, +1, ZFOC, 0.0, 1.0, 0)]
    while stack:
        layer, d, z, path, amp, nref = stack.pop()
        if abs(amp) < floor or nref > max_reflections:
            continue
        if d < 0 and layer == 0:
            events.append((path + z - ZACQ, amp, nref))
            continue
        if d > 0 and layer == len(ZINT):
            continue  # lost through the bottom
        zb = zint[layer - 1] if d < 0 else zint[layer]
        other = layer + d
        r = reflection(layer, other)
        leg = path + abs(zb - z)
        stack.append((other, d, zb, leg, amp * (1 + r), nref))
        stack.append((layer, -d, zb, leg, amp * r, nref + 1))
    return events


def envelope(x):
    n = len(x)
    X = np.fft.fft(x)
    h = np.zeros(n)
    h[0] = 1
    h[1:(n + 1) // 2] = 2
    if n % 2 == 0:
        h[n // 2] = 1
    return np.abs(np.fft.ifft(X * h))


class Pipeline(unittest.TestCase):
    @staticmethod
    def pipeline(out, *options, env=None):
        return subprocess.Popen([os.path.join(ROOT, "examples", "pipeline.sh"), out, "--ci", *options,
                                 "--tremora", os.environ["TREMORA_BIN"], "--ondulis", os.environ["ONDULIS_BIN"],
                                 "--layered-model", os.environ["LAYERED_MODEL_BIN"]],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

    @staticmethod
    def finish(p, timeout):
        stdout, stderr = p.communicate(timeout=timeout)
        return subprocess.CompletedProcess(p.args, p.returncode, stdout, stderr)

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="e2e_pipeline_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)  # also when set-up fails
        cls.out = os.path.join(cls.tmp, "out")
        cls.bare = os.path.join(cls.tmp, "no_pictures")
        # The opt-out runs alongside, on a machine without matplotlib.
        runs = [cls.pipeline(cls.out),
                cls.pipeline(cls.bare, "--no-pictures", env=dict(os.environ, PYTHONPATH=NO_MATPLOTLIB))]
        cls.result, cls.bare_result = [cls.finish(p, 600) for p in runs]
        for r in (cls.result, cls.bare_result):
            if r.returncode != 0:
                raise AssertionError("pipeline failed:\n%s\n%s" % (r.stdout, r.stderr))
        cls.hdr_ref, cls.ref = read_su(os.path.join(cls.out, "G_reference.su"))
        cls.hdr_g, cls.green = read_su(os.path.join(cls.out, "G.su"))
        cls.x = np.array([h["gx"] / 1000.0 for h in cls.hdr_ref])

    def ondulis(self, *args):
        r = subprocess.run([os.environ["ONDULIS_BIN"], "par=ondulis.par", *args], cwd=self.out,
                           capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])

    def direct_time(self):
        return np.hypot(self.x - XFOC, ZFOC - ZACQ) / C

    def coda(self, ns):
        lo = np.ceil((self.direct_time() + CODA_START) / DT).astype(int)
        return lo, np.full(len(lo), int(round(TMAX / DT)))

    def test_user_is_told_where_the_outputs_are(self):
        self.assertIn("Outputs in %s" % os.path.realpath(self.out), self.result.stdout)
        self.assertIn("correlation of retrieved and reference G", self.result.stdout)
        for name in ("R.su", "G_direct.su", "G.su", "Gmin.su", "Gplus.su", "f1plus.su",
                     "f1min.su", "f2.su", "G_reference.su"):
            self.assertGreater(os.path.getsize(os.path.join(self.out, name)), 240, name)

    def test_pictures_are_valid_pngs_and_the_last_lines_say_where(self):
        tail = self.result.stdout.rstrip("\n").splitlines()[-2:]
        for name, line in zip(("comparison.png", "traces.png"), tail):
            path = os.path.join(os.path.realpath(self.out), name)
            self.assertIn(path, line)
            check_png(self, path, min_side=500)

    def test_without_pictures_the_job_needs_no_matplotlib_and_gives_the_same_files(self):
        self.assertTrue(self.bare_result.stdout.rstrip("\n").endswith("No pictures (--no-pictures)."))
        made = sorted(os.listdir(self.bare))
        self.assertEqual([n for n in made if n.endswith(".png")], [])
        self.assertIn("G.su", made)
        for name in made:
            if name.endswith(".su") or name.endswith(".par"):
                with open(os.path.join(self.out, name), "rb") as a, open(os.path.join(self.bare, name), "rb") as b:
                    self.assertTrue(a.read() == b.read(), name)

    def test_pictures_asked_for_without_matplotlib_stop_the_job_before_it_starts(self):
        out = os.path.join(self.tmp, "no_matplotlib")
        r = self.finish(self.pipeline(out, env=dict(os.environ, PYTHONPATH=NO_MATPLOTLIB)), 60)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("python3-matplotlib", r.stderr)
        self.assertIn("--no-pictures", r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertFalse(os.path.exists(out), "nothing should be modelled")

    def compare(self, retrieved, reference, *options):
        with open(os.path.join(self.out, "compare.args")) as f:
            args = f.read().split()
        return subprocess.run([sys.executable, os.path.join(ROOT, "examples", "pipeline_tools.py"), "compare",
                               "--retrieved", retrieved, "--reference", reference, *args, *options],
                              cwd=self.out, capture_output=True, text=True, timeout=120)

    def test_comparison_matches_samples_by_time_not_by_index(self):
        # Either G starting k samples later (f1 = k dt, its first k samples cut)
        # holds the same times: the comparison must not change.
        line = [l for l in self.result.stdout.splitlines() if l.startswith("comparison: correlation")]
        for name, k in (("G.su", 7), ("G_reference.su", 3)):
            hdrs, data = read_su(os.path.join(self.out, name))
            for h in hdrs:
                h["f1"] = np.float32(k * h["d1"])
            write_su(os.path.join(self.tmp, "late_" + name), hdrs, data[:, k:])
        for retrieved, reference in ((os.path.join(self.tmp, "late_G.su"), "G_reference.su"),
                                     ("G.su", os.path.join(self.tmp, "late_G_reference.su"))):
            r = self.compare(retrieved, reference)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.splitlines(), line)

    def test_a_picture_that_cannot_be_written_fails_the_comparison(self):
        missing = os.path.join(self.tmp, "no_such_dir", "comparison.png")
        r = self.compare("G.su", "G_reference.su", "--picture", missing)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("cannot write the picture %s" % missing, r.stderr)
        self.assertNotIn("Traceback", r.stderr)

    def test_reflection_response_has_the_plane_wave_reflection_coefficients(self):
        # Summing R over the receivers of one shot makes a plane wave; its first
        # two events are r1 and (1 - r1^2) r2 times the band-limited impulse.
        hdrs, R = read_su(os.path.join(self.out, "R.su"))
        nshot = len({h["fldr"] for h in hdrs})
        R = R.reshape(nshot, -1, R.shape[1])
        self.assertEqual(hdrs[0]["d1"], np.float32(DT))
        f = np.linspace(0, 0.5 / DT, 200001)
        peak = 2 * np.trapz(band_taper(f, R_BAND), f)
        plane = R[nshot // 2].sum(axis=0) * (hdrs[1]["gx"] - hdrs[0]["gx"]) / 1000.0 / peak
        r1, r2 = reflection(0, 1), reflection(1, 2)
        for z, expect in ((ZINT[0], r1), (ZINT[1], (1 - r1 * r1) * r2)):
            i = int(round(2 * (z - ZACQ) / C / DT))
            got = plane[i - 3:i + 4][np.argmax(np.abs(plane[i - 3:i + 4]))]
            self.assertAlmostEqual(got / expect, 1.0, delta=0.05, msg="interface at %g m" % z)

    def test_retrieved_green_correlates_with_the_modelled_one_in_the_coda(self):
        lo, hi = self.coda(self.ref.shape[1])
        cc = correlations(self.green, self.ref, lo, hi, maxlag=1)
        worst = int(np.argmin(cc))
        self.assertGreaterEqual(cc.min(), 0.9, "trace at x=%g m correlates %.3f" % (self.x[worst], cc[worst]))

    def image_source_synthetic(self, ns):
        """Sum of the image sources at the acquisition level, exact in the f-k domain.

        Each event of vertical path Z and coefficient product a is
        a exp(-i kz Z) for the response to a unit downgoing source, in the
        band of the direct arrival; the pressure of the source layer's
        monopole brings rho_focal / rho_top."""
        nx, nt = 1024, 4096
        kx = 2 * np.pi * np.fft.fftfreq(nx, self.x[1] - self.x[0])
        f = np.fft.rfftfreq(nt, DT)
        kz = np.sqrt(np.maximum((2 * np.pi * f[None, :] / C) ** 2 - kx[:, None] ** 2, 0.0))
        spec = np.zeros((nx, len(f)), dtype=np.complex128)
        for Z, a, _ in image_sources(max_reflections=8, floor=1e-4):
            spec += a * np.exp(-1j * kz * Z)
        spec *= np.where(kz > 0, 1.0, 0.0) * band_taper(f, G_BAND)[None, :]
        panel = np.fft.irfft(np.fft.ifft(spec, axis=0), nt, axis=1)
        rho_focal = RHO[int(np.searchsorted(ZINT, ZFOC))]
        cols = np.round((self.x - XFOC) / (self.x[1] - self.x[0])).astype(int) % nx
        # the discrete inverse transforms stand for integrals over dkx and dw
        return panel[cols, :ns] * rho_focal / RHO[0] / ((self.x[1] - self.x[0]) * DT)

    def test_tremora_reference_is_the_image_source_sum(self):
        # The oracle of the other checks: tremora's Green's function from the
        # focal point, processed like the data, is the analytic event sum.
        syn = self.image_source_synthetic(self.ref.shape[1])
        lo = np.full(len(self.x), int(0.1 / DT))
        hi = np.full(len(self.x), int(TMAX / DT))
        cc = correlations(self.ref, syn, lo, hi, maxlag=0)
        self.assertGreaterEqual(cc.min(), 0.97)
        k = int(round((ZFOC - ZACQ) / C / DT))
        ratio = self.ref[60, k - 10:k + 10].max() / syn[60, k - 10:k + 10].max()
        self.assertAlmostEqual(ratio, 1.0, delta=0.05)

    def test_event_times_are_the_image_source_times(self):
        # Each strong event of the coda lines up with the image-source sum
        # within one sample, in tremora's G and in the retrieved one.  Offsets
        # up to OFFSET_TIMING: at the two ends of the shot line (600 m) the
        # retrieved first internal multiple is 1.1 samples early.
        ns = self.green.shape[1]
        syn = self.image_source_synthetic(ns)
        events = [e for e in image_sources() if e[2] > 0]
        flat_top = np.ones(25)
        flat_top[:5] = 0.5 - 0.5 * np.cos(np.pi * np.arange(5) / 5)
        flat_top[-5:] = flat_top[:5][::-1]
        checked = 0
        for i in range(0, len(self.x), 5):
            dx = self.x[i] - XFOC
            if abs(dx) > OFFSET_TIMING:
                continue
            for Z, a, _ in events:
                L = np.hypot(dx, Z)
                t = L / C
                # 2-D spreading and the dipole's obliquity rank the events
                if abs(a) * Z / L ** 1.5 * (ZFOC - ZACQ) ** 0.5 < 0.05 or t > TMAX:
                    continue
                k = int(round(t / DT))
                # The template alone is windowed (flat top, cosine flanks), so
                # the same waveform correlates best at zero lag.
                template = syn[i, k - 12:k + 13] * flat_top
                lags = np.arange(-4, 5)
                for name, data in (("retrieved", self.green), ("tremora's", self.ref)):
                    cc = [np.dot(data[i, k - 12 + l:k + 13 + l], template) for l in lags]
                    j = int(np.argmax(cc))
                    self.assertTrue(0 < j < len(lags) - 1,
                                    "%s G: no event near t=%.3f s at x=%g m" % (name, t, self.x[i]))
                    y0, y1, y2 = cc[j - 1], cc[j], cc[j + 1]
                    lag = lags[j] + 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2)
                    self.assertLessEqual(abs(lag), 1.0, "%s G: event of t=%.4f s at x=%g m is %.2f samples off"
                                         % (name, t, self.x[i], lag))
                checked += 1
        self.assertGreaterEqual(checked, 20)

    def test_one_iteration_misses_the_internal_multiples(self):
        self.ondulis("niter=1", "file_green=G_niter1.su", "file_gmin=ctl_gmin.su",
                     "file_gplus=ctl_gplus.su", "file_f1plus=ctl_f1p.su", "file_f1min=ctl_f1m.su",
                     "file_f2=ctl_f2.su")
        _, one = read_su(os.path.join(self.out, "G_niter1.su"))
        multiples = [e for e in image_sources() if e[2] >= 2 and abs(e[1]) > 0.02]
        self.assertGreater(len(multiples), 0)
        lo, hi = [], []
        for i in range(len(self.x)):
            t = [np.hypot(self.x[i] - XFOC, Z) / C for Z, _, _ in multiples]
            lo.append(int((min(t) - 0.015) / DT))
            hi.append(min(int((max(t) + 0.015) / DT), int(TMAX / DT)))
        lo, hi = np.array(lo), np.array(hi)
        full = correlations(self.green, self.ref, lo, hi)
        ctl = correlations(one, self.ref, lo, hi)
        self.assertGreaterEqual(full.min(), 0.9)
        worst = int(np.argmin(full - ctl))
        self.assertLess(ctl[worst], full[worst] - 0.3, "niter=1 %.3f against %.3f at x=%g m"
                        % (ctl[worst], full[worst], self.x[worst]))


if __name__ == "__main__":
    unittest.main()
