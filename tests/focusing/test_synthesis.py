"""The synthesis of ondulis against numpy: R applied to the time-reversed operator per
frequency on the band, summed over each shot's receivers and transformed back."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")
TOL = 1e-5


def rel_err(a, b):
    return np.abs(np.asarray(a, float) - b).max() / np.abs(b).max()


class WindowedShots(unittest.TestCase):
    """The operator grid is wider than the shot line and a window around the focal point
    selects shots 29 to 39: row j of every result is shot 29 + j, which lies on grid
    trace 39 + j."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.grid = np.arange(-400, 401, 10.0)
        cls.x = np.arange(-300, 301, 10.0)
        sv = fm.Survey(cls.x, nt=256)
        cls.sv = sv
        cls.xf, cls.zf = 50.0, 150.0
        cls.Gd = sv.direct(cls.xf, cls.zf, xr=cls.grid)
        cls.R, cls.xs = sv.reflection([(120.0, 0.5), (250.0, -0.4)])
        fm.write_focal(os.path.join(d, "tinv.su"), cls.Gd[None], cls.grid, [(cls.xf, cls.zf)], sv.dt)
        fm.write_shots(os.path.join(d, "shot.su"), cls.R, cls.xs, cls.x, sv.dt)
        fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=g.su", "file_iter=it.su",
                         "file_gmin=gmin.su", "file_gplus=gplus.su", "file_f1plus=f1p.su", "file_f1min=f1m.su",
                         "ixa=4", "ixb=6", "niter=3"], d)
        cls.d = d
        cls.shots = list(range(29, 40))
        cls.cols = [39 + j for j in range(11)]
        cls.picks = fm.first_arrivals(cls.Gd, cls.grid, cls.xf, 15)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def synth(self, op, mode=1):
        xr = np.tile(self.x, (len(self.xs), 1))
        return fm.synthesis(self.R, xr, op[None], self.grid[0], 10.0, self.sv.dt, 10.0, 0, 70, self.shots,
                            mode=mode)[0]

    def on_grid(self, rows):
        op = np.zeros_like(self.Gd, dtype=float)
        op[self.cols] = rows
        return op

    def test_iteration_files_hold_the_synthesis_of_used_shot_i_in_trace_i(self):
        h1, it1 = fm.read(os.path.join(self.d, "it_001.su"))
        it1 = fm.unrotate(it1)
        self.assertEqual(len(h1), 11)
        ref1 = self.synth(fm.reverse_time(self.Gd))
        self.assertLess(rel_err(it1, ref1), TOL)
        # the next operator lives in shot-position order: row j at grid trace 39 + j
        N1 = -np.array([fm.mute_around(r, self.picks[c], 12, 5)
                        for r, c in zip(fm.reverse_time(it1.astype(float)), self.cols)])
        it2 = fm.unrotate(fm.read(os.path.join(self.d, "it_002.su"))[1])
        self.assertLess(rel_err(it2, self.synth(self.on_grid(N1))), TOL)
        self.assertFalse(os.path.exists(os.path.join(self.d, "it_004.su")))
        self.assertTrue(os.path.exists(os.path.join(self.d, "it_003.su")))

    def test_green_functions_from_the_focusing_functions(self):
        f1p = fm.unrotate(fm.read(os.path.join(self.d, "f1p.su"))[1]).astype(float)
        f1m = fm.unrotate(fm.read(os.path.join(self.d, "f1m.su"))[1]).astype(float)
        gmin = fm.read(os.path.join(self.d, "gmin.su"))[1]
        gplus = fm.read(os.path.join(self.d, "gplus.su"))[1]
        ref_min = self.synth(self.on_grid(f1p)) - f1m
        ref_plus = fm.reverse_time(f1p) - self.synth(self.on_grid(f1m), mode=-1)
        ref_min = np.array([fm.mute_green(r, self.picks[c], 12, 5) for r, c in zip(ref_min, self.cols)])
        ref_plus = np.array([fm.mute_green(r, self.picks[c], 12, 5) for r, c in zip(ref_plus, self.cols)])
        self.assertLess(rel_err(gmin, ref_min), TOL)
        self.assertLess(rel_err(gplus, ref_plus), TOL)

    def test_window_headers(self):
        h, g = fm.read(os.path.join(self.d, "g.su"))
        self.assertEqual(g.shape, (11, 256))
        self.assertEqual([x["gx"] for x in h], [int(1000 * v) for v in np.arange(-10, 91, 10.0)])
        self.assertEqual([x["offset"] for x in h], list(range(-60, 41, 10)))
        for x in h:
            self.assertAlmostEqual(x["f2"], -10.0, places=3)
            self.assertAlmostEqual(x["d2"], 10.0, places=3)
            self.assertEqual(x["trwf"], 11)


class BandsAndTapers(unittest.TestCase):
    """The band edges, padding and lateral tapers as they reach the first synthesis."""

    def test_table(self):
        x = np.arange(-150, 151, 10.0)
        sv = fm.Survey(x, nt=200)
        Gd = sv.direct(0.0, 120.0)
        R, xs = sv.reflection([(200.0, 0.5)])
        cases = [  # fmin, fmax, pad, extra arguments
            (0.0, 70.0, 0, []),
            (12.5, 40.0, 0, []),
            (0.0, 1000.0, 37, []),          # beyond Nyquist: up to the last bin
            (5.0, 60.0, 0, ["tap=3", "ntap=4"]),
            (5.0, 60.0, 0, ["tap=2", "ntap=3"]),
        ]
        with tempfile.TemporaryDirectory() as d:
            fm.write_focal(os.path.join(d, "tinv.su"), Gd[None], x, [(0.0, 120.0)], sv.dt)
            fm.write_shots(os.path.join(d, "shot.su"), R, xs, x, sv.dt)
            for fmin, fmax, pad, extra in cases:
                with self.subTest(fmin=fmin, fmax=fmax, pad=pad, extra=extra):
                    fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=g.su",
                                     "file_iter=it.su", "niter=1", "fmin=%g" % fmin, "fmax=%g" % fmax,
                                     "pad=%d" % pad] + extra, d)
                    h, it = fm.read(os.path.join(d, "it_001.su"))
                    n = it.shape[1]
                    self.assertGreaterEqual(n, 200 + pad)
                    op = fm.pad_to(Gd, n)
                    rt = None
                    if "tap=3" in extra:
                        op = op * fm.lateral_taper(len(x), 4)[:, None]
                        rt = fm.lateral_taper(len(x), 4)
                    if "tap=2" in extra:
                        rt = fm.lateral_taper(len(x), 3)
                    ref = fm.synthesis(R, np.tile(x, (len(xs), 1)), fm.reverse_time(op)[None], x[0], 10.0, sv.dt,
                                       10.0, fmin, fmax, range(len(xs)), rtaper=rt)[0]
                    self.assertLess(rel_err(fm.unrotate(it), ref), TOL)


if __name__ == "__main__":
    unittest.main()
