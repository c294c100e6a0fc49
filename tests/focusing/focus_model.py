"""Hand-made inputs of ondulis and an independent numpy model of what it computes.

Nothing here calls the program's code: the SU files are written by the independent
writer of tests/tools, the wavefields come from the 2-D Green's function of a homogeneous
medium and its image sources, and the synthesis is redone with numpy's transforms.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.signal import hilbert
from scipy.special import hankel2

TOOLS = os.environ.get("TEST_TOOLS_DIR", os.path.join(os.path.dirname(__file__), "..", "tools"))
sys.path.insert(0, TOOLS)
import su_reader  # noqa: E402


def ricker_spectrum(w, fp):
    f = w / (2 * np.pi)
    return (f / fp) ** 2 * np.exp(-(f / fp) ** 2)


def green2d(r, w, c):
    """Spectrum of the 2-D Green's function -(i/4) H0(2)(w r / c), zero at w = 0."""
    out = np.zeros(np.broadcast(r, w).shape, dtype=complex)
    k = w / c
    nz = np.broadcast_to(w, out.shape) > 0
    kr = np.broadcast_to(k * r, out.shape)
    out[nz] = -0.25j * hankel2(0, kr[nz])
    return out


def dipole_image(xr, xs, zr, w, c):
    """2 d/dz of the Green's function of the image of a surface source in a flat reflector."""
    dz = 2.0 * zr
    rho = np.sqrt((xr - xs) ** 2 + dz ** 2)
    out = np.zeros(np.broadcast(rho, w).shape, dtype=complex)
    k = w / c
    nz = np.broadcast_to(w, out.shape) > 0
    krho = np.broadcast_to(k * rho, out.shape)
    fac = np.broadcast_to(-k * dz / rho, out.shape)
    out[nz] = 2 * (-0.25j) * fac[nz] * hankel2(1, krho[nz])
    return out


def to_time(spectrum, nt):
    return np.fft.irfft(spectrum, n=nt, axis=-1).astype(np.float32)


class Survey:
    """A line of co-located sources and receivers at z = 0 over a homogeneous half space."""

    def __init__(self, x, dt=0.004, nt=512, c=2000.0, fp=20.0):
        self.x = np.asarray(x, dtype=float)
        self.dt, self.nt, self.c, self.fp = dt, nt, c, fp
        self.w = 2 * np.pi * np.fft.rfftfreq(nt, dt)
        self.S = ricker_spectrum(self.w, fp)
        # R is an impulse response: flat from 5 to 50 Hz, cosine flanks to 0 and 70 Hz
        f = self.w / (2 * np.pi)
        ramp = np.clip(np.minimum(f / 5.0, (70.0 - f) / 20.0), 0.0, 1.0)
        self.flat = 0.5 - 0.5 * np.cos(np.pi * ramp)

    def direct(self, xf, zf, xr=None):
        """Direct arrival from the focal point (xf, zf) at the receivers, (nrcv, nt)."""
        xr = self.x if xr is None else np.asarray(xr, float)
        r = np.sqrt((xr - xf) ** 2 + zf ** 2)[:, None]
        return to_time(self.S * green2d(r, self.w[None, :], self.c), self.nt)

    def reflection(self, reflectors, scale=1.0, xs=None):
        """R(x_r, x_s, t) of flat reflectors [(depth, coefficient), ...]: (nshot, nrcv, nt).
        A dipole response of the image sources, band-limited but without a wavelet and
        divided by dt, so that dx * dt * sum R * f_d is the reflected wave of f_d's source."""
        xs = self.x if xs is None else np.asarray(xs, float)
        spectrum = np.zeros((len(xs), len(self.x), len(self.w)), dtype=complex)
        for zr, rc in reflectors:
            spectrum += rc * dipole_image(self.x[None, :, None], xs[:, None, None], zr, self.w[None, None, :], self.c)
        return (scale / self.dt) * to_time(self.flat * spectrum, self.nt), xs

    def image_time(self, xf, zf, zr, xr=None):
        xr = self.x if xr is None else np.asarray(xr, float)
        return np.sqrt((xr - xf) ** 2 + (2 * zr - zf) ** 2) / self.c

    def direct_time(self, xf, zf, xr=None):
        xr = self.x if xr is None else np.asarray(xr, float)
        return np.sqrt((xr - xf) ** 2 + zf ** 2) / self.c


def header(**kw):
    h = {"trid": 1, "scalco": -1000, "scalel": -1000}
    h.update(kw)
    return h


def write_shots(path, R, xs, xr, dt):
    hdrs, data = [], []
    for s, x0 in enumerate(xs):
        for i, x in enumerate(xr):
            hdrs.append(header(fldr=s + 1, tracl=len(hdrs) + 1, sx=int(round(x0 * 1000)), gx=int(round(x * 1000)),
                               dt=int(round(dt * 1e6)), d1=dt, d2=float(xr[1] - xr[0]) if len(xr) > 1 else 0.0,
                               trwf=len(xr)))
            data.append(R[s, i])
    su_reader.write_su(path, hdrs, np.array(data, dtype=np.float32))


def write_focal(path, Gd, xr, foci, dt):
    """Gd: (nfoc, nrcv, nt); foci: [(xf, zf), ...]."""
    hdrs, data = [], []
    for l, (xf, zf) in enumerate(foci):
        for i, x in enumerate(xr):
            hdrs.append(header(fldr=l + 1, tracl=len(hdrs) + 1, sx=int(round(xf * 1000)), gx=int(round(x * 1000)),
                               selev=int(round(zf * 1000)), dt=int(round(dt * 1e6)), d1=dt,
                               d2=float(xr[1] - xr[0]) if len(xr) > 1 else 0.0, f2=float(xr[0]),
                               trwf=len(xr)))
            data.append(Gd[l, i])
    su_reader.write_su(path, hdrs, np.array(data, dtype=np.float32))


def read(path):
    hdrs, data = su_reader.read_su(path)
    return hdrs, data


def reverse_time(x):
    """x(-t) along the last axis: x'[0] = x[0], x'[t] = x[n - t]."""
    return np.concatenate([x[..., :1], x[..., :0:-1]], axis=-1)


def unrotate(x):
    """Undo the half-length rotation of the per-iteration and f1 files."""
    n = x.shape[-1]
    return np.roll(x, n // 2, axis=-1)


def band(n, dt, fmin, fmax):
    f = np.float32
    nw_low = max(1, int(min(f(fmin) * f(dt) * f(n), f(n // 2))))
    nw_high = min(int(f(fmax) * f(dt) * f(n)), n // 2)
    return nw_low, nw_high


def synthesis(R, xr_of_shot, op, grid_x0, grid_dx, dt, dx, fmin, fmax, shots, mode=1, rtaper=None):
    """R (nshot, nrcv, nt) applied to the operator op (nfoc, ngrid, nt) for the listed shots:
    sum over receivers of R times the operator at the receiver's grid trace, band only,
    back to time and scaled by dt*dx. Returns (nfoc, len(shots), nt). rtaper: a factor per
    receiver on every band bin but the lowest."""
    nt = op.shape[-1]
    lo, hi = band(nt, dt, fmin, fmax)
    if R.shape[-1] < nt:
        R = np.concatenate([R, np.zeros(R.shape[:-1] + (nt - R.shape[-1],), R.dtype)], axis=-1)
    Rf = np.fft.rfft(R.astype(np.float64), axis=-1)
    if rtaper is not None:
        Rf[:, :, lo + 1:hi + 1] *= np.asarray(rtaper, float)[None, :, None]
    Of = np.fft.rfft(op.astype(np.float64), axis=-1)
    if mode == -1:
        Of = np.conj(Of)
    out = np.zeros((op.shape[0], len(shots), nt))
    for j, k in enumerate(shots):
        ix = np.rint((xr_of_shot[k] - grid_x0) / grid_dx).astype(int)
        W = np.zeros((op.shape[0], nt // 2 + 1), dtype=complex)
        W[:, lo:hi + 1] = np.einsum("if,lif->lf", Rf[k][:, lo:hi + 1], Of[:, ix, lo:hi + 1])
        out[:, j] = np.fft.irfft(W, n=nt, axis=-1) * dt * dx
    return out


def run(binary, args, cwd, env=None, check=True):
    e = dict(os.environ)
    if env:
        e.update(env)
    p = subprocess.run([binary] + args, cwd=cwd, env=e, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and p.returncode != 0:
        raise AssertionError("ondulis %s failed (%d):\n%s" % (" ".join(args), p.returncode, p.stderr.decode()))
    return p


def envelope_peak(x):
    return int(np.argmax(np.abs(hilbert(x))))


def mute_taper(s):
    a = np.float32(np.pi / s) if s > 0 else np.float32(0)
    return np.array([(np.cos(np.float64(np.float32(k + 1) * a)) + 1) / 2 for k in range(s)], dtype=np.float64)


def mute_around(row, tm, shift, s):
    """Window around the first arrival tm and its mirror (the iteration's default mute)."""
    nt = len(row)
    r = row.copy()
    m = mute_taper(s)
    im = tm - shift
    if tm >= nt // 2:
        return np.zeros_like(r)
    for k in range(s):
        if 0 <= im + k < nt:
            r[im + k] *= m[k]
    r[max(0, im + s + 1):max(0, min(nt, nt - im - s + 1))] = 0
    for k in range(s):
        if 0 <= nt - im - s + k < nt:
            r[nt - im - s + k] *= m[s - 1 - k]
    return r


def mute_green(row, tm, shift, s):
    """The window of G- and G+: between the first arrival and its mirror."""
    nt = len(row)
    r = row.copy()
    m = mute_taper(s)
    im = tm - shift
    r[:max(0, im - s - 1)] = 0
    for k in range(s):
        if 0 <= im - s + k < nt:
            r[im - s + k] *= m[s - 1 - k]
    for k in range(s):
        if 0 <= nt - im + k < nt:
            r[nt - im + k] *= m[k]
    r[max(0, nt - im + s + 1):] = 0
    return r


def lateral_taper(n, ntap):
    t = np.ones(n)
    for i in range(ntap):
        t[i] = (np.cos(np.pi * (i - ntap) / ntap) + 1) / 2
        t[n - ntap + i] = (np.cos(np.pi * i / ntap) + 1) / 2
    return t.astype(np.float32)


def pad_to(x, n):
    if x.shape[-1] >= n:
        return x
    return np.concatenate([x, np.zeros(x.shape[:-1] + (n - x.shape[-1],), x.dtype)], axis=-1)


def first_arrivals(gather, xr, xf, hw):
    """Largest amplitude on the trace nearest the focal point, followed outward within +-hw."""
    n, ns = gather.shape
    isrc = int(np.clip(np.rint((xf - xr[0]) / ((xr[-1] - xr[0]) / (n - 1))), 0, n - 1)) if n > 1 else 0
    pick = np.zeros(n, dtype=int)
    pick[isrc] = int(np.argmax(np.abs(gather[isrc])))
    for order in (range(isrc + 1, n), range(isrc - 1, -1, -1)):
        for k in order:
            p = pick[k - 1] if k > isrc else pick[k + 1]
            a, b = max(0, p - hw), min(ns - 1, p + hw)
            pick[k] = a + int(np.argmax(np.abs(gather[k, a:b + 1])))
    return pick
