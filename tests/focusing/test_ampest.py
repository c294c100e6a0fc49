"""What ampest=1 multiplies the results by, on a medium whose answer is known in closed form.

Every receiver sees a 1-D medium: one interface with reflection coefficient r between the
acquisition level and the focal point, so R is r times an impulse at the two-way time of
the interface and has no multiples. The focusing functions then need one update, and with
the time-reversed direct arrival G_d as the first focusing function the retrieved G is
(1 - r^2) G_d: the two-way transmission loss of the interface as one scale factor. The
amplitude factor is 1 / (peak of the windowed G+ correlated with G_d), which here is
1 / ((1 - r^2) E) with E the energy of G_d: the loss correction only for a G_d of unit energy.
"""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")

DT, NT, DX = 0.004, 128, 10.0
X = np.arange(5) * DX
T_DIRECT, T_INTERFACE = 40, 30      # samples: the interface lies above the focal point
OUTPUTS = ("green", "gplus", "gmin", "f1plus", "f1min", "f2", "pmin")


def wavelet():
    # zero mean, so the zero-frequency bin that the synthesis leaves out holds nothing
    w = np.zeros(NT)
    w[T_DIRECT - 1:T_DIRECT + 2] = [-0.5, 1.0, -0.5]
    return np.tile(w, (len(X), 1))


UNIT = 1.0 / np.sqrt(np.sum(wavelet() ** 2))   # the amplitude that gives G_d unit energy


class AmplitudeFactor(unittest.TestCase):
    """Two focal points at the same place: G_d of unit energy, and the same G_d three times larger."""

    CASES = (0.5, -0.3, 0.0)   # reflection coefficients; 0 is a medium without losses
    SCALES = (UNIT, 3 * UNIT)

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.Gd = np.array([s * wavelet() for s in cls.SCALES])
        fm.write_focal(os.path.join(d, "tinv.su"), cls.Gd, X, [(20.0, 100.0)] * len(cls.SCALES), DT)
        cls.out = {}
        for n, r in enumerate(cls.CASES):
            # each receiver its own 1-D medium: R(x_r, x_s) is zero for x_s != x_r; the
            # synthesis multiplies by dt dx, so the impulse is 1 / (dt dx)
            R = np.zeros((len(X), len(X), NT))
            R[np.arange(len(X)), np.arange(len(X)), T_INTERFACE] = r / (DT * DX)
            fm.write_shots(os.path.join(d, "shot%d.su" % n), R, X, X, DT)
            for amp in (0, 1):
                tag = "%d_%d" % (n, amp)
                fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot%d.su" % n, "niter=4", "fmax=125",
                                 "ampest=%d" % amp] + ["file_%s=%s%s.su" % (k, k, tag) for k in OUTPUTS], d)
                cls.out[n, amp] = {k: fm.read(os.path.join(d, "%s%s.su" % (k, tag)))[1].astype(float)
                                   .reshape(len(cls.SCALES), len(X), -1) for k in OUTPUTS}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_G_and_the_first_arrival_of_G_plus_carry_the_two_way_loss(self):
        for n, r in enumerate(self.CASES):
            loss = 1 - r * r
            for k in ("green", "gplus"):
                got = self.out[n, 0][k][:, :, :NT]
                np.testing.assert_allclose(got, loss * self.Gd, rtol=0, atol=1e-6 * np.abs(self.Gd).max(),
                                           err_msg="%s, r=%g" % (k, r))
            self.assertLess(np.abs(self.out[n, 0]["gmin"]).max(), 1e-6 * np.abs(self.Gd).max())

    def test_factor_is_one_over_loss_times_energy_of_G_d(self):
        for n, r in enumerate(self.CASES):
            loss = 1 - r * r
            for l, s in enumerate(self.SCALES):
                energy = np.sum(self.Gd[l] ** 2)
                expected = 1.0 / (loss * energy)
                for k in OUTPUTS:
                    before, after = self.out[n, 0][k][l], self.out[n, 1][k][l]
                    np.testing.assert_allclose(after, expected * before, rtol=0,
                                               atol=1e-5 * expected * np.abs(before).max() + 1e-30,
                                               err_msg="%s, r=%g, focal point %d" % (k, r, l))

    def test_only_a_G_d_of_unit_energy_gets_the_loss_removed(self):
        for n, r in enumerate(self.CASES):
            g = self.out[n, 1]["green"][:, :, :NT]
            # unit energy: the corrected G is G_d, the losses are gone
            np.testing.assert_allclose(g[0], self.Gd[0], rtol=0, atol=1e-5 * np.abs(self.Gd[0]).max())
            # three times the G_d: a ninth of the factor, a third of the corrected G. A loss
            # estimate would not care how G_d is scaled and would give the first G_d again
            np.testing.assert_allclose(g[1], self.Gd[0] / 3, rtol=0, atol=1e-5 * np.abs(self.Gd[0]).max())


if __name__ == "__main__":
    unittest.main()
