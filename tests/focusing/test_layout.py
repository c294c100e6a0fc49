"""Which coordinate of R ondulis integrates over: the traces of a gather.

The method applies R by integrating over its source coordinate,
    (R f)(x_r, t) = dx dt sum over x_s of R(x_r, x_s, t) * f(x_s, t),
so a gather must hold one receiver (its x in sx, the x of the output trace) and its traces
the sources (their x in gx). An R that is not reciprocal, R(x_r, x_s) != R(x_s, x_r), tells
the two layouts apart: the same R written as common-shot gathers gives another result.
"""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")

DT, NT, DX = 0.004, 256, 10.0
X = np.arange(9) * DX
FMAX = 60.0


def ricker(t0, fp=25.0):
    t = np.arange(NT) * DT - t0
    a = (np.pi * fp * t) ** 2
    return (1 - 2 * a) * np.exp(-a)


def non_reciprocal_R():
    """R[r, s]: receiver X[r], source X[s]; times and amplitudes depend on the two unequally."""
    R = np.zeros((len(X), len(X), NT))
    for r in range(len(X)):
        for s in range(len(X)):
            R[r, s] = (1.0 + 0.08 * (s - r)) * ricker(0.2 + 0.012 * r + 0.004 * s) / DT
    return R


def method_synthesis(R, f):
    """dx dt sum over the source coordinate of R(x_r, x_s) * f(x_s), on ondulis' band."""
    lo, hi = fm.band(NT, DT, 0.0, FMAX)
    Rf = np.fft.rfft(R, axis=-1)
    Ff = np.fft.rfft(f, axis=-1)
    S = np.zeros((len(X), NT // 2 + 1), dtype=complex)
    S[:, lo:hi + 1] = np.einsum("rsw,sw->rw", Rf[:, :, lo:hi + 1], Ff[:, lo:hi + 1])
    return DX * DT * np.fft.irfft(S, n=NT, axis=-1)


class GatherLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.d = cls.tmp.name
        cls.R = non_reciprocal_R()
        cls.Gd = np.array([ricker(0.1 + 0.002 * abs(x - 40.0), fp=15.0) for x in X])
        fm.write_focal(os.path.join(d, "tinv.su"), cls.Gd[None], X, [(40.0, 150.0)], DT)
        # common-receiver gathers: gather r has sx = X[r], its trace s has gx = X[s]
        fm.write_shots(os.path.join(d, "receivers.su"), cls.R, X, X, DT)
        # the same R as a modelling program writes it: gather s has sx = X[s], trace r gx = X[r]
        fm.write_shots(os.path.join(d, "shots.su"), cls.R.transpose(1, 0, 2), X, X, DT)
        cls.first = {}
        for name in ("receivers", "shots"):
            fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=%s.su" % name, "file_green=g_%s.su" % name,
                             "file_iter=it_%s.su" % name, "niter=1", "fmax=%g" % FMAX], d)
            hdrs, it = fm.read(os.path.join(d, "it_%s_001.su" % name))
            cls.first[name] = (hdrs, fm.unrotate(it).astype(float))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_R_of_the_fixture_is_not_reciprocal(self):
        R, RT = self.R, self.R.transpose(1, 0, 2)
        self.assertGreater(np.sqrt(np.mean((R - RT) ** 2) / np.mean(R ** 2)), 0.5)

    def test_common_receiver_gathers_give_the_integral_over_the_source_coordinate(self):
        expected = method_synthesis(self.R, fm.reverse_time(self.Gd))
        hdrs, got = self.first["receivers"]
        scale = np.abs(expected).max()
        self.assertLess(np.abs(got - expected).max() / scale, 1e-5)
        # output trace r is the receiver: it lies at the gather's sx
        self.assertEqual([h["gx"] for h in hdrs], [int(round(1000 * x)) for x in X])

    def test_common_shot_gathers_integrate_over_the_receivers_instead(self):
        expected = method_synthesis(self.R, fm.reverse_time(self.Gd))
        _, got = self.first["shots"]
        scale = np.abs(expected).max()
        self.assertGreater(np.abs(got - expected).max() / scale, 0.2)
        # what that layout computes is the integral of the transposed R
        other = method_synthesis(self.R.transpose(1, 0, 2), fm.reverse_time(self.Gd))
        self.assertLess(np.abs(got - other).max() / scale, 1e-5)


if __name__ == "__main__":
    unittest.main()
