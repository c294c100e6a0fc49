"""The mute and gain parameters of ondulis through the program, against numpy.

Two focal points over 21 receivers: the direct arrivals are Ricker pulses centred on
whole samples, so the first-arrival picks are known; the outer traces of the first
gather carry a stronger late event that a wide search half-width (hw) jumps to, and the
second focal point is deep enough that its outer arrivals lie in the second half of the
trace. R is the response of one flat reflector. The numpy side gains R, redoes the
synthesis, the mute windows and the sums of the first two iterations, and is compared
with every result file and with the energy lines on standard error.
"""
import os
import re
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")

X = np.arange(-100, 101, 10.0)
NT, DT, DX = 128, 0.004, 10.0
FOCI = [(0.0, 80.0), (0.0, 500.0)]
TOL = 2e-5


def ricker_at(centre, nt, fp=25.0, amp=1.0):
    t = (np.arange(nt) - centre) * DT
    a = (np.pi * fp * t) ** 2
    return amp * (1 - 2 * a) * np.exp(-a)


def direct_arrivals():
    gathers = []
    for l, (xf, zf) in enumerate(FOCI):
        g = np.zeros((len(X), NT))
        for i, x in enumerate(X):
            s = int(round(np.hypot(x - xf, zf) / 2000.0 / DT))
            g[i] = ricker_at(s, NT)
            if l == 0 and abs(i - 10) >= 3:
                g[i] += ricker_at(s + 20, NT, amp=2.0)   # beyond hw=15 of the arrival, within hw=25
        gathers.append(g)
    return np.array(gathers, dtype=np.float32)


def window(row, tm, shift, s, mode):
    """One row muted relative to its first-arrival sample tm, as the window table says."""
    nt = len(row)
    if mode == 0:
        return fm.mute_around(row, tm, shift, s)
    if mode == 4:
        return fm.mute_green(row, tm, shift, s)
    if mode not in (1, -1, 2):
        return row.copy()
    r = row.copy()
    m = fm.mute_taper(s)
    im = tm - shift

    def scale(first, factors):
        for k, f in enumerate(factors):
            if 0 <= first + k < nt:
                r[first + k] *= f

    if mode in (1, 2):
        r[:max(0, im - s)] = 0
        scale(im - s, m[::-1])
    if mode == -1:
        scale(im, m)
        r[max(0, im + s):] = 0
    if mode == 2:
        end = tm + shift
        scale(end, m)
        r[max(0, end + s):] = 0
    return r


def expected(Gd, R, niter=2, above=0, shift=12, smooth=5, hw=15, tsq=0.0, Q=0.0, f0=0.0, weight=1.0):
    """The results of ondulis on these inputs, from the formulas of its reader, iteration and
    mute windows. Returns the result cubes (nfoc, nshot, nt), the picks and the energies."""
    j = np.arange(NT)
    gain = np.ones(NT)
    if tsq != 0:
        gain *= (j * DT) ** tsq
    if Q != 0 and f0 != 0:
        gain *= np.exp(j * DT * np.pi * f0 / Q)
    Rg = weight * R.astype(np.float64) * gain
    picks = np.array([fm.first_arrivals(g, X, xf, hw) for g, (xf, _) in zip(Gd, FOCI)])
    xr = np.tile(X, (len(X), 1))
    shots = range(len(X))

    def synth(op):
        return fm.synthesis(Rg, xr, op, X[0], DX, DT, DX, 0, 70, shots)

    def mute(cube):
        return np.array([[window(r, picks[l, i], shift, smooth, above) for i, r in enumerate(rows)]
                         for l, rows in enumerate(cube)])

    Gd_rev = fm.reverse_time(Gd.astype(np.float64))
    op = Gd_rev
    pmin = np.zeros_like(Gd_rev)
    pplus = np.zeros_like(Gd_rev)
    f1min = np.zeros_like(Gd_rev)
    f1plus = np.zeros_like(Gd_rev)
    energy = []
    for it in range(niter):
        s = synth(op)
        energy.append(np.abs(s).sum(axis=(1, 2)))
        pmin += s
        op = mute(-fm.reverse_time(s))
        if it == 0:
            f1min = -fm.reverse_time(op)
            pplus = Gd_rev + op
        else:
            pplus += op
            if it == 1:
                f1plus = Gd_rev + op
            elif it % 2 == 0:
                f1min += -fm.reverse_time(op)
            else:
                f1plus += op
    green = pmin + fm.reverse_time(pplus)
    green[picks >= NT // 2] = 0
    return {"green": green, "pmin": pmin, "f2": pplus, "f1min": f1min, "f1plus": f1plus}, picks, np.array(energy)


CASES = [  # name, parameters of the model (the same names as ondulis's)
    ("defaults", {}),
    ("mute above", {"above": 1}),
    ("mute below", {"above": -1}),
    ("around without shift or taper", {"shift": 0, "smooth": 0}),
    ("above, long taper, large shift", {"above": 1, "shift": 20, "smooth": 10}),
    ("below, window after the arrival", {"above": -1, "shift": -4, "smooth": 3}),
    ("the amplitude window", {"above": 2, "shift": 6}),
    ("no mute for other values", {"above": 3}),
    ("wide first-arrival search", {"hw": 25}),
    ("no first-arrival search", {"hw": 0}),
    ("square of time", {"tsq": 2.0}),
    ("power of time", {"tsq": 1.5}),
    ("attenuation gain", {"Q": 50.0, "f0": 20.0}),
    ("Q without f0 is no gain", {"Q": 50.0}),
    ("all gains and a weight, three iterations", {"tsq": 1.0, "Q": 30.0, "f0": 10.0, "weight": 0.5, "niter": 3}),
]

ENERGY = re.compile(r"- operator (\d+) at iteration (\d+) has energy (\S+)")


class MuteAndGain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.Gd = direct_arrivals()
        sv = fm.Survey(X, dt=DT, nt=NT)
        cls.R, xs = sv.reflection([(150.0, 0.5)])
        fm.write_focal(os.path.join(d, "tinv.su"), cls.Gd, X, FOCI, DT)
        fm.write_shots(os.path.join(d, "shot.su"), cls.R, xs, X, DT)
        cls.d = d

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_case(self, params):
        names = ["green", "pmin", "f2", "f1min", "f1plus"]
        args = ["file_tinv=tinv.su", "file_shot=shot.su"] + ["file_%s=%s.su" % (k, k) for k in names]
        args += ["%s=%g" % (k, v) for k, v in params.items()]
        if "niter" not in params:
            args.append("niter=2")
        p = fm.run(ONDULIS, args, self.d)
        out = {k: fm.read(os.path.join(self.d, k + ".su"))[1].reshape(len(FOCI), len(X), -1) for k in names}
        for k in ("f1min", "f1plus"):
            out[k] = fm.unrotate(out[k])
        return out, p.stderr.decode()

    def test_every_result_and_energy_line_matches_numpy(self):
        worst = {}
        for name, params in CASES:
            with self.subTest(name):
                got, err = self.run_case(params)
                self.assertEqual(got["green"].shape[-1], NT)
                want, picks, energy = expected(self.Gd, self.R, **params)
                for k, w in want.items():
                    e = np.abs(got[k] - w).max() / np.abs(w).max() if np.abs(w).max() > 0 else np.abs(got[k]).max()
                    worst[k] = max(worst.get(k, 0.0), e)
                    self.assertLess(e, TOL, (name, k))
                # verbose 0 still reports the energy of every operator at every iteration
                lines = [(int(a), int(b), float(c)) for a, b, c in ENERGY.findall(err)]
                niter = params.get("niter", 2)
                self.assertEqual([(a, b) for a, b, _ in lines], [(l, it) for it in range(niter) for l in range(2)])
                for l, it, e in lines:
                    self.assertAlmostEqual(e / energy[it, l], 1.0, delta=1e-5, msg=(name, l, it))
                worst["energy"] = max(worst.get("energy", 0.0),
                                      max(abs(e / energy[it, l] - 1) for l, it, e in lines))
        print("largest relative differences from numpy:",
              ", ".join("%s %.1e" % kv for kv in sorted(worst.items())), file=sys.stderr)

    def test_the_cases_do_what_they_name(self):
        # the fixture must reach every branch the table claims, or a case checks nothing new
        _, p15, _ = expected(self.Gd, self.R)
        _, p25, _ = expected(self.Gd, self.R, hw=25)
        _, p0, _ = expected(self.Gd, self.R, hw=0)
        self.assertTrue(np.any(p25[0] != p15[0]), "hw=25 must jump to the late event")
        self.assertTrue(np.any(p0 != p15), "hw=0 must keep the source trace's pick")
        late = p15[1] >= NT // 2
        self.assertTrue(late.any() and not late.all(), p15[1])

    def test_green_rows_of_late_first_arrivals_are_zero(self):
        got, _ = self.run_case({})
        _, picks, _ = expected(self.Gd, self.R)
        late = picks >= NT // 2
        self.assertTrue(np.all(got["green"][late] == 0))
        self.assertTrue(np.all(np.abs(got["green"][~late]).max(axis=-1) > 0))


if __name__ == "__main__":
    unittest.main()
