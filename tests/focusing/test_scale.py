"""The scale passes and the amplitude estimation of ondulis, run end to end."""
import os
import re
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")


class Scale(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.d = cls.tmp.name
        x = cls.x = np.arange(-200, 201, 10.0)
        sv = cls.sv = fm.Survey(x, nt=256)
        cls.Gd = sv.direct(0.0, 100.0)
        R, xs = sv.reflection([(60.0, 0.4), (200.0, 0.5)])
        fm.write_focal(os.path.join(d, "tinv.su"), cls.Gd[None], x, [(0.0, 100.0)], sv.dt)
        fm.write_shots(os.path.join(d, "shot.su"), R, xs, x, sv.dt)
        fm.write_shots(os.path.join(d, "zero.su"), 0 * R, xs, x, sv.dt)
        R, xs = sv.reflection([(200.0, 0.5)])
        fm.write_shots(os.path.join(d, "below.su"), R, xs, x, sv.dt)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_ondulis(self, extra, shot="shot.su", out="g.su"):
        p = fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=" + shot, "file_green=" + out, "niter=4",
                             "verbose=1"] + extra, self.d)
        return p.stderr.decode()

    def read(self, name):
        with open(os.path.join(self.d, name), "rb") as f:
            return f.read()

    def test_single_scale_value_is_a_weight_on_R(self):
        err = self.run_ondulis(["nb=1", "bstart=0.8", "bend=3"], out="nb1.su")
        self.assertIn("Applying single b-value equal to: 0.8000", err)
        self.assertEqual(len(re.findall(r": J:", err)), 1)
        self.run_ondulis(["weight=0.8"], out="w08.su")
        self.assertEqual(self.read("nb1.su"), self.read("w08.su"))

    def test_scan_tests_every_value_and_keeps_the_lowest_cost(self):
        err = self.run_ondulis(["nb=3", "bstart=0.8", "bend=1.2"], out="nb3.su")
        tested = re.findall(r"Testing b-value: ([0-9.]+), number (\d) out of 3", err)
        self.assertEqual(tested, [("0.8000", "1"), ("1.0000", "2"), ("1.2000", "3")])
        costs = [float(v) for v in re.findall(r": J:([-0-9.eEna]+)", err)]
        self.assertEqual(len(costs), 3)
        final = float(re.search(r"Final estimated b-value equal to: ([0-9.]+)", err).group(1))
        self.assertAlmostEqual(final, [0.8, 1.0, 1.2][int(np.argmin(costs))], places=4)
        # the last pass runs at that value: as with a weight of it on R
        self.run_ondulis(["weight=%g" % final], out="wfinal.su")
        a = fm.read(os.path.join(self.d, "nb3.su"))[1]
        b = fm.read(os.path.join(self.d, "wfinal.su"))[1]
        np.testing.assert_allclose(a, b, rtol=0, atol=1e-5 * np.abs(b).max())

    def test_undefined_costs_keep_the_first_value(self):
        err = self.run_ondulis(["nb=2", "bstart=0.9", "bend=1.1"], shot="zero.su", out="nan.su")
        self.assertEqual(len(re.findall(r": J:-?nan", err)), 2)
        self.assertIn("Final estimated b-value equal to: 0.9000", err)

    def test_last_pass_runs_at_the_mean_of_the_focal_points_best_values(self):
        # the second focal point has no direct arrival: its cost is undefined at every value
        # and it keeps the first one, 1.2; the first one keeps the value of its lowest cost
        fm.write_focal(os.path.join(self.d, "tinv2.su"), np.array([self.Gd, 0 * self.Gd]), self.x,
                       [(0.0, 100.0), (10.0, 100.0)], self.sv.dt)
        p = fm.run(ONDULIS, ["file_tinv=tinv2.su", "file_shot=shot.su", "file_green=two.su", "niter=4",
                             "verbose=1", "nb=3", "bstart=1.2", "bend=0.8"], self.d)
        err = p.stderr.decode()
        costs = [float(v) for v in re.findall(r": J:([-0-9.eEna]+)", err)]
        best = [1.2, 1.0, 0.8][int(np.argmin(costs))]
        self.assertNotEqual(best, 1.2, costs)
        final = float(re.search(r"Final estimated b-value equal to: ([0-9.]+)", err).group(1))
        self.assertAlmostEqual(final, (best + 1.2) / 2, places=4)

    def test_amplitude_factor_scales_every_named_result(self):
        names = ["f1plus", "gplus", "pmin"]
        outs = {}
        for amp in (0, 1):
            # one reflector below the focal point: G+ is the direct arrival
            self.run_ondulis(["ampest=%d" % amp] + ["file_%s=%s%d.su" % (k, k, amp) for k in names],
                             shot="below.su", out="amp%d.su" % amp)
            outs[amp] = {k: fm.read(os.path.join(self.d, "%s%d.su" % (k, amp)))[1].astype(float)
                         for k in names + ["amp"]}
        g0, g1 = outs[0]["amp"], outs[1]["amp"]
        factor = g1[np.abs(g0) > 1e-3 * np.abs(g0).max()] / g0[np.abs(g0) > 1e-3 * np.abs(g0).max()]
        self.assertLess(factor.std() / factor.mean(), 1e-4)
        # G+ windowed around the first arrival is G_d, so the factor is 1 / sum G_d^2
        energy = np.sum(self.Gd.astype(float) ** 2)
        self.assertAlmostEqual(factor.mean() * energy, 1.0, delta=0.02)
        for k in names:
            np.testing.assert_allclose(outs[1][k], factor.mean() * outs[0][k], rtol=0,
                                       atol=1e-4 * np.abs(outs[1][k]).max())


if __name__ == "__main__":
    unittest.main()
