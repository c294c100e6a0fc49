"""ondulis on hand-made responses of flat reflectors in a homogeneous medium."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")


class SingleReflector(unittest.TestCase):
    """A focal point above one reflector: nothing lies between it and the surface, so the
    focusing function f1- vanishes and G is the direct arrival plus the reflection from the
    image of the focal point in the reflector."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.x = np.arange(-300, 301, 10.0)
        cls.sv = fm.Survey(cls.x)
        cls.xf, cls.zf, cls.zr = 0.0, 200.0, 400.0
        cls.Gd = cls.sv.direct(cls.xf, cls.zf)
        R, xs = cls.sv.reflection([(cls.zr, 0.5)])
        fm.write_focal(os.path.join(d, "tinv.su"), cls.Gd[None], cls.x, [(cls.xf, cls.zf)], cls.sv.dt)
        fm.write_shots(os.path.join(d, "shot.su"), R, xs, cls.x, cls.sv.dt)
        fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=g.su", "file_f1min=f1m.su",
                         "file_f1plus=f1p.su", "niter=6"], d)
        cls.G = fm.read(os.path.join(d, "g.su"))[1]
        cls.f1m = fm.unrotate(fm.read(os.path.join(d, "f1m.su"))[1])
        cls.f1p = fm.unrotate(fm.read(os.path.join(d, "f1p.su"))[1])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_f1min_vanishes_and_f1plus_is_the_reversed_direct_arrival(self):
        e_dir = np.sum(self.Gd.astype(float) ** 2)
        self.assertLess(np.sum(self.f1m.astype(float) ** 2), 1e-5 * e_dir)
        np.testing.assert_allclose(self.f1p, fm.reverse_time(self.Gd), rtol=0, atol=1e-3 * np.abs(self.Gd).max())

    def test_green_is_direct_arrival_plus_image_source_reflection(self):
        dt = self.sv.dt
        refl = self.G.astype(float) - self.Gd
        # up to just after the direct arrival G is the direct arrival itself (away from the
        # ends of the aperture, whose truncation leaves events of its own)
        t_img = self.sv.image_time(self.xf, self.zf, self.zr)
        t_dir = self.sv.direct_time(self.xf, self.zf)
        central = np.nonzero(np.abs(self.x - self.xf) <= 150)[0]
        for i in central:
            end = int(t_dir[i] / dt) + 10
            self.assertLess(np.abs(refl[i, :end]).max(), 1e-2 * np.abs(self.Gd).max(), i)
        # and the rest is one event at the time of the image source, on every trace
        peaks = np.array([fm.envelope_peak(r) for r in refl])
        np.testing.assert_array_less(np.abs(peaks - t_img / dt), 1.01)
        # away from the ends of the aperture it is the image source's wave times the
        # reflection coefficient
        img = 0.5 * self.sv.direct(self.xf, 2 * self.zr - self.zf)
        for i in central:
            a, b = refl[i], img[i]
            self.assertGreater(np.dot(a, b) / np.linalg.norm(a) / np.linalg.norm(b), 0.95)
            self.assertAlmostEqual(np.abs(a).max() / np.abs(b).max(), 1.0, delta=0.1)


class CoupledEquations(unittest.TestCase):
    """A focal point below two reflectors: the iteration solves
        f1- = M~[R f1+],   f1+ = f_d + M[(R f1-(-t))(-t)]
    and the residuals, computed here from the input files and the program's f1+ and f1-,
    fall as the number of iterations grows."""

    def test_residuals_fall_with_niter(self):
        with tempfile.TemporaryDirectory() as d:
            x = np.arange(-400, 401, 10.0)
            sv = fm.Survey(x, nt=1024)
            xf, zf = 0.0, 450.0
            Gd = sv.direct(xf, zf)
            R, xs = sv.reflection([(150.0, 0.6), (300.0, -0.5)])
            fm.write_focal(os.path.join(d, "tinv.su"), Gd[None], x, [(xf, zf)], sv.dt)
            fm.write_shots(os.path.join(d, "shot.su"), R, xs, x, sv.dt)
            nt, dt, dx, shift, smooth = sv.nt, sv.dt, 10.0, 12, 5
            picks = fm.first_arrivals(Gd, x, xf, 15)
            fd = fm.reverse_time(Gd)
            xr = np.tile(x, (len(xs), 1))

            def R_apply(op):
                return fm.synthesis(R, xr, op[None], x[0], dx, dt, dx, 0, 70, range(len(xs)))[0]

            def M(rows):
                return np.array([fm.mute_around(r, picks[j], shift, smooth) for j, r in enumerate(rows)])

            res = []
            for niter in (4, 8, 16):
                fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=g.su",
                                 "file_f1min=f1m.su", "file_f1plus=f1p.su", "niter=%d" % niter], d)
                f1m = fm.unrotate(fm.read(os.path.join(d, "f1m.su"))[1]).astype(float)
                f1p = fm.unrotate(fm.read(os.path.join(d, "f1p.su"))[1]).astype(float)
                r1 = f1m - fm.reverse_time(M(fm.reverse_time(R_apply(f1p))))
                r2 = f1p - fd - M(fm.reverse_time(R_apply(fm.reverse_time(f1m))))
                norm = np.sqrt(np.sum(f1m ** 2) + np.sum(f1p ** 2))
                res.append(np.sqrt(np.sum(r1 ** 2) + np.sum(r2 ** 2)) / norm)
                if niter == 4:
                    self.assertGreater(np.sum(f1m ** 2), 1e-3 * np.sum(fd.astype(float) ** 2),
                                       "the reflectors above the focal point must give an f1-")
            print("coupled-equation residuals for niter 4, 8, 16:", res, file=sys.stderr)
            self.assertLess(res[1], 0.5 * res[0], res)
            self.assertLess(res[2], 0.5 * res[1], res)


class Threads(unittest.TestCase):
    def test_every_output_is_the_same_for_one_and_many_threads(self):
        with tempfile.TemporaryDirectory() as d:
            x = np.arange(-200, 201, 10.0)
            sv = fm.Survey(x, nt=256)
            foci = [(-50.0, 150.0), (0.0, 250.0), (60.0, 200.0)]
            Gd = np.array([sv.direct(a, b) for a, b in foci])
            R, xs = sv.reflection([(120.0, 0.4), (300.0, 0.3)])
            fm.write_focal(os.path.join(d, "tinv.su"), Gd, x, foci, sv.dt)
            fm.write_shots(os.path.join(d, "shot.su"), R, xs, x, sv.dt)
            names = ["green", "gmin", "gplus", "f2", "pmin", "f1plus", "f1min"]
            out = {}
            for n in (1, 7):
                args = ["file_tinv=tinv.su", "file_shot=shot.su", "niter=5", "file_iter=it%d.su" % n]
                args += ["file_%s=%s%d.su" % (k, k, n) for k in names]
                fm.run(ONDULIS, args, d, env={"OMP_NUM_THREADS": str(n)})
                files = {k: "%s%d.su" % (k, n) for k in names}
                files["iter"] = "it%d_005.su" % n
                out[n] = {}
                for k, f in files.items():
                    with open(os.path.join(d, f), "rb") as fp:
                        out[n][k] = fp.read()
            for k in out[1]:
                self.assertEqual(out[1][k], out[7][k], k)
                self.assertGreater(len(out[1][k]), 0)


if __name__ == "__main__":
    unittest.main()
