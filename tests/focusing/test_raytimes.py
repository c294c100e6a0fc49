"""Direct arrivals modelled from first-arrival times and a wavelet, against the
time-reversed direct arrival of the same homogeneous medium."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402
import su_reader  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")


def write_rays(path, foci, x, c, scale=None):
    """One trace per focal point, one sample per receiver: the first-arrival times (or any
    other per-receiver table), receiver k at f1 + k*d1."""
    hdrs, data = [], []
    for l, (xf, zf) in enumerate(foci):
        hdrs.append({"fldr": l + 1, "sx": int(xf), "sdepth": int(zf), "d1": float(x[1] - x[0]), "f1": float(x[0]),
                     "trid": 130})
        t = np.sqrt((x - xf) ** 2 + zf ** 2) / c
        data.append(t if scale is None else scale(t))
    su_reader.write_su(path, hdrs, np.array(data, dtype=np.float32))


class RayTimes(unittest.TestCase):
    def test_modelled_direct_arrival_matches_the_green_function(self):
        with tempfile.TemporaryDirectory() as d:
            x = np.arange(-300, 301, 10.0)
            sv = fm.Survey(x, nt=512, fp=20.0)
            foci = [(0.0, 300.0), (100.0, 200.0)]
            Gd = np.array([sv.direct(a, b) for a, b in foci])
            fm.write_focal(os.path.join(d, "tinv.su"), Gd, x, foci, sv.dt)
            fm.write_shots(os.path.join(d, "shot.su"), np.zeros((len(x), len(x), sv.nt), np.float32), x, x, sv.dt)
            write_rays(os.path.join(d, "ray.su"), foci, x, sv.c)
            want = fm.reverse_time(Gd)
            base = ["file_tinv=tinv.su", "file_shot=shot.su", "file_ray=ray.su", "wav=1", "file_green=g.su",
                    "niter=2", "fmax=120"]

            def f1plus(name, extra):
                p = fm.run(ONDULIS, base + ["file_f1plus=%s" % name] + extra, d)
                self.assertIn("Using raytime for mutewindow", p.stderr.decode())
                return fm.unrotate(fm.read(os.path.join(d, name))[1]).reshape(2, len(x), -1).astype(float)

            def correlations(f):
                return np.array([[np.dot(a, b) / np.linalg.norm(a) / np.linalg.norm(b) for a, b in zip(f[l], want[l])]
                                 for l in range(2)])

            # The 2-D Green's function is the wavelet filtered by 1/sqrt(w), delayed and turned
            # by 45 degrees; with that wavelet in a file the modelled arrival is the true one.
            w = sv.w.copy()
            w[0] = 1.0
            filt = np.where(sv.w > 0, 1.0 / np.sqrt(w), 0.0)
            wav = np.fft.irfft(sv.S * filt, n=sv.nt).astype(np.float32)
            # only the first trace of the wavelet file is the wavelet
            su_reader.write_su(os.path.join(d, "wav.su"), [{"dt": 4000, "d1": sv.dt}] * 2,
                               np.array([wav, np.ones_like(wav)]))
            cw = correlations(f1plus("f1w.su", ["file_wav=wav.su"]))
            print("modelled direct arrival: lowest correlation %.5f" % cw.min(), file=sys.stderr)
            np.testing.assert_array_less(0.99, cw)
            # the modelled Ricker of the same peak frequency lacks only the 1/sqrt(w) filter
            f1p = f1plus("f1p.su", ["w=g2", "fpw=20"])
            np.testing.assert_array_less(0.97, correlations(f1p))
            # with amplitudes from a file the traces are divided by them
            write_rays(os.path.join(d, "amp.su"), foci, x, sv.c, scale=lambda t: 1.0 / np.sqrt(t))
            fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "file_ray=ray.su", "file_amp=amp.su",
                             "wav=1", "w=g2", "fpw=20", "file_green=g.su", "file_f1plus=f1a.su", "niter=2",
                             "fmax=120"], d)
            f1a = fm.unrotate(fm.read(os.path.join(d, "f1a.su"))[1]).reshape(2, len(x), -1).astype(float)
            t = np.array([np.sqrt((x - a) ** 2 + b ** 2) / sv.c for a, b in foci])
            ratio = np.abs(f1a).max(axis=2) / np.abs(f1p).max(axis=2)
            np.testing.assert_allclose(ratio, np.sqrt(t), rtol=1e-4)

    def test_ray_files_of_the_wrong_shape_are_refused(self):
        with tempfile.TemporaryDirectory() as d:
            x = np.arange(-50, 51, 10.0)
            sv = fm.Survey(x, nt=128)
            fm.write_focal(os.path.join(d, "tinv.su"), sv.direct(0, 50)[None], x, [(0.0, 50.0)], sv.dt)
            fm.write_shots(os.path.join(d, "shot.su"), np.zeros((len(x), len(x), 128), np.float32), x, x, sv.dt)
            cases = [
                ("too few samples", lambda p: write_rays(p, [(0.0, 50.0)], x[:-1], sv.c), "expected 11"),
                ("two focal points", lambda p: write_rays(p, [(0.0, 50.0), (5.0, 50.0)], x, sv.c),
                 "expected exactly 1"),
            ]
            for name, make, words in cases:
                with self.subTest(name):
                    make(os.path.join(d, "ray.su"))
                    p = fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "file_ray=ray.su", "wav=1",
                                         "file_green=g.su"], d, check=False)
                    self.assertEqual(p.returncode, 1)
                    self.assertIn(words, p.stderr.decode())
                    self.assertFalse(os.path.exists(os.path.join(d, "g.su")))
            # a wavelet longer than the transform
            write_rays(os.path.join(d, "ray.su"), [(0.0, 50.0)], x, sv.c)
            su_reader.write_su(os.path.join(d, "wav.su"), [{"dt": 4000}], np.ones((1, 300), np.float32))
            p = fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "file_ray=ray.su", "wav=1",
                                 "file_wav=wav.su", "file_green=g.su"], d, check=False)
            self.assertEqual(p.returncode, 1)
            self.assertIn("longer than the transform length 128", p.stderr.decode())


def wavelet(n, dt, w="g2", fp=20.0, t0=0.0, shift=0, inv=0, eps=1.0, scale=1.0, scfft=1, cm=10, cn=1):
    """The generator's wavelet of n samples (n a transform length), from its spectra."""
    nfreq = n // 2 + 1
    df = 1.0 / (n * dt)
    f = np.arange(nfreq) * df
    if shift == 1 and w == "cs":
        t0 = (cm + cn) * dt
    phi = 2 * np.pi * f * t0
    if w == "g2":
        x = f / fp
        S = x ** 2 * np.exp(-x ** 2) * np.exp(-1j * phi)
    elif w == "g1":
        x = f / (np.sqrt(2) * fp)
        S = x * np.exp(-x ** 2) * (np.sin(phi) + 1j * np.cos(phi))
    elif w == "cs":
        om = 2 * np.pi * np.arange(nfreq) / n
        a = np.arccos((cm - cn) / (cm + cn))
        k = 1 / (np.sin(a) + np.cos(a))
        amp = (1 + np.cos(om)) ** (cm / 2) * (1 - np.cos(om)) ** (cn / 2)
        # a delay of t0 seconds is t0/dt samples
        S = amp * np.exp(1j * (np.arctan(k * np.sin(om) / (k * np.cos(om) + 1)) - om * t0 / dt))
    if inv == 1:
        S = np.conj(S) / (np.abs(S) ** 2 + eps)
        S[0] = 0
    if inv == 2:
        a = np.abs(S)
        L = np.zeros(n)
        L[:nfreq] = np.log(np.where(a > 0, a, 1.0))
        z = np.fft.fft(L)
        z[nfreq:] = 0
        psi = np.fft.ifft(z).imag
        C = np.zeros(n, complex)
        C[:nfreq] = a * np.exp(-1j * psi[:nfreq])
        C[nfreq:] = np.conj(C[1:n - nfreq + 1][::-1])
        x = (np.fft.ifft(C) * n).real
    else:
        x = np.fft.irfft(S, n) * n
    return x * (scale / x.max() if scale != 0 else (1.0 / n if scfft == 0 else df))


class ModelledWavelets(unittest.TestCase):
    """With R zero the operator never changes, so f1+ is the modelled direct arrival:
    the wavelet's spectrum turned by b*dw*t + pi/4 at each receiver's ray time (the phase
    of the time-reversed 2-D Green's function, as the test above finds), back in time and
    divided by the transform length. The wavelet parameters reach the generator."""

    def test_wavelet_parameters_through_the_program(self):
        cases = [  # wavelet parameters of ondulis, the same in the model
            {"w": "g2", "fpw": 20, "scalew": 0, "scfftw": 0},
            {"w": "g2", "fpw": 20, "scalew": 0, "scfftw": 1},
            {"w": "g1", "fpw": 20, "t0w": 0.02},
            {"w": "cs", "cmw": 6, "cnw": 2, "shiftw": 1},
            {"w": "cs", "t0w": 0.012},
            {"w": "g2", "fpw": 20, "invw": 2},
            {"w": "g2", "fpw": 20, "invw": 1, "epsw": 0.01, "scalew": 0},
        ]
        names = {"fpw": "fp", "t0w": "t0", "shiftw": "shift", "invw": "inv", "epsw": "eps", "scalew": "scale",
                 "scfftw": "scfft", "cmw": "cm", "cnw": "cn", "w": "w"}
        with tempfile.TemporaryDirectory() as d:
            x = np.arange(-100, 101, 10.0)
            sv = fm.Survey(x, nt=128)
            foci = [(0.0, 150.0), (50.0, 100.0)]
            fm.write_focal(os.path.join(d, "tinv.su"), np.array([sv.direct(a, b) for a, b in foci]), x, foci, sv.dt)
            fm.write_shots(os.path.join(d, "shot.su"), np.zeros((len(x), len(x), sv.nt), np.float32), x, x, sv.dt)
            write_rays(os.path.join(d, "ray.su"), foci, x, sv.c)
            t = np.array([np.sqrt((x - a) ** 2 + b ** 2) / sv.c for a, b in foci], dtype=np.float32)
            n, f32 = sv.nt, np.float32
            dw = f32(2 * np.pi) / (f32(sv.dt) * f32(n))
            b = np.arange(n // 2 + 1, dtype=np.float32)
            worst = 0.0
            for params in cases:
                with self.subTest(**params):
                    args = ["%s=%s" % kv for kv in params.items()]
                    fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "file_ray=ray.su", "wav=1",
                                     "file_green=g.su", "file_f1plus=f1p.su", "niter=2"] + args, d)
                    got = fm.unrotate(fm.read(os.path.join(d, "f1p.su"))[1]).reshape(2, len(x), -1)
                    W = np.fft.rfft(wavelet(n, sv.dt, **{names[k]: v for k, v in params.items()}))
                    phase = (b[None, None, :] * dw * t[:, :, None]).astype(np.float64) + np.pi / 4
                    want = np.fft.irfft(W * np.exp(1j * phase), n)
                    e = np.abs(got - want).max() / np.abs(want).max()
                    worst = max(worst, e)
                    self.assertLess(e, 1e-5)
            print("modelled wavelets: largest relative difference from numpy %.1e" % worst, file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
