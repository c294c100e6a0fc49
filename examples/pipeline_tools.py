#!/usr/bin/python3
"""Numpy steps of the example pipeline between tremora and ondulis.

The two programs meet only through SU files; this script turns tremora's
receiver gathers into the inputs ondulis expects and compares its result with
a directly modelled Green's function.  Subcommands (each prints what it wrote):

  wavelet      the source signature for tremora: a zero-phase band-limited
               impulse delayed by t0 (so it is causal) and sampled at dt
  reflection   R of a 1-D medium from one wide shot, one gather per receiver
               with a trace per shot (the layout ondulis integrates): the direct
               wave (a shot through the homogeneous top layer) is removed, the
               signature is deconvolved to a zero-phase band-limited impulse and
               the monopole pressure is turned into the response to a vertical
               dipole, 2 d/dz_source, exactly in the frequency-wavenumber domain
  focal        the reference Green's function from the focal point (the same
               deconvolution and the same 2 d/dz at the acquisition level) and
               its direct arrival, windowed before the first later event
  compare      per-trace correlation of a retrieved and a reference Green's
               function in the coda window; one summary line and, when asked
               for, two pictures of the compared window (they need matplotlib)

Physics used (z positive down, pressure p of a volume-injection source whose
signature s is the injected volume acceleration, as tremora injects it):
p = rho s * G with G the 2-D Green's function of the wave equation, and the
reflection response to a downgoing unit pressure field at the acquisition
level is R = 2 dG/dz_source = 2 i kz G for the upgoing reflected field
(kz = sqrt(w^2/c^2 - kx^2), zero for evanescent waves).  ondulis takes the
time-reversed direct arrival as its first focusing function; that is the
inverse transmission (up to a real factor, the transmission losses) only when
the direct arrival is of the same kind as R, 2 dG/dz at the acquisition level
of the focal point's field.  The plain monopole gather lacks the factor 2 i kz
and gives a coda of the wrong phase.  The Green's function ondulis then
retrieves is the same 2 dG/dz, which is what "focal" writes as the reference.

Errors print a message on standard error and exit with status 1; an output
file is written to a temporary name and renamed only when complete.
"""

import argparse
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))
from su_reader import SUFormatError, read_su, write_su  # noqa: E402


class PipelineError(Exception):
    pass


# ---------------------------------------------------------------- helpers

def floats(text, name, count=None):
    try:
        vals = [float(v) for v in text.split(",") if v.strip() != ""]
    except ValueError:
        raise PipelineError("%s: '%s' is not a comma-separated list of numbers" % (name, text))
    if any(not math.isfinite(v) for v in vals):
        raise PipelineError("%s: every value must be finite" % name)
    if count is not None and len(vals) != count:
        raise PipelineError("%s: expected %d values, got %d" % (name, count, len(vals)))
    return vals


def band_taper(f, corners):
    """Cosine-flanked band: 0 below f1, rising to 1 at f2, flat to f3, 0 from f4."""
    f1, f2, f3, f4 = corners
    if not (0 <= f1 <= f2 < f3 <= f4):
        raise PipelineError("band corners must satisfy 0 <= f1 <= f2 < f3 <= f4, got %s" % (corners,))
    b = np.zeros_like(f)
    b[(f >= f2) & (f <= f3)] = 1.0
    if f2 > f1:
        m = (f > f1) & (f < f2)
        b[m] = 0.5 - 0.5 * np.cos(np.pi * (f[m] - f1) / (f2 - f1))
    if f4 > f3:
        m = (f > f3) & (f < f4)
        b[m] = 0.5 + 0.5 * np.cos(np.pi * (f[m] - f3) / (f4 - f3))
    return b


def read_gather(path, what):
    try:
        hdrs, data = read_su(path)
    except (OSError, SUFormatError) as exc:
        raise PipelineError("%s %s: %s" % (what, path, exc))
    if len(hdrs) == 0:
        raise PipelineError("%s %s holds no traces" % (what, path))
    if not np.all(np.isfinite(data)):
        raise PipelineError("%s %s holds non-finite samples" % (what, path))
    return hdrs, data.astype(np.float64)


def sample_interval(hdrs, path):
    h = hdrs[0]
    dt = h["d1"] if h["d1"] > 0 else h["dt"] * 1e-6
    if not dt > 0:
        raise PipelineError("%s: no sample interval in the first header (d1 and dt are 0)" % path)
    return float(dt)


def receiver_x(hdrs):
    sc = hdrs[0]["scalco"]
    scale = 1.0 / -sc if sc < 0 else (float(sc) if sc > 0 else 1.0)
    return np.array([h["gx"] * scale for h in hdrs]), scale


def write_then_rename(path, write, what=""):
    """write(name) under a temporary name, renamed to path once complete: a
    failed write leaves no file behind that could pass for a result."""
    tmp = path + ".part"
    try:
        write(tmp)
        os.replace(tmp, path)
    except OSError as exc:
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise PipelineError("cannot write %s%s: %s" % (what, path, exc))


def write_atomic(path, hdrs, data):
    write_then_rename(path, lambda tmp: write_su(tmp, hdrs, np.asarray(data, dtype=np.float32)))


def su_headers(ntr, ns, dt, xs, zs, gx, fldr=1, d2=0.0):
    """Headers in the layout tremora writes and ondulis reads (mm, scalco -1000)."""
    out = []
    for i in range(ntr):
        out.append(dict(tracl=i + 1, fldr=fldr, tracf=i + 1, trid=1,
                        offset=int(round(gx[i] - xs)), scalel=-1000, scalco=-1000,
                        sx=int(round(1000 * xs)), gx=int(round(1000 * gx[i])),
                        sdepth=int(round(1000 * zs)), selev=int(round(1000 * zs)),
                        gelev=0, ns=ns, dt=int(round(dt * 1e6)), trwf=ntr,
                        d1=dt, f1=0.0, d2=d2, f2=float(gx[0])))
    return out


def signature_spectrum(wavelet_path, dt, nfft):
    """Spectrum of tremora's signature at the recording interval dt."""
    hdrs, w = read_gather(wavelet_path, "signature")
    dtw = sample_interval(hdrs, wavelet_path)
    step = dt / dtw
    k = int(round(step))
    if k < 1 or abs(step - k) > 1e-6 * step:
        raise PipelineError("recording interval %g s is not a whole multiple of the signature "
                            "interval %g s" % (dt, dtw))
    s = w[0, ::k]
    if len(s) > nfft:
        raise PipelineError("signature of %d samples is longer than the records" % len(s))
    return np.fft.rfft(s, nfft)


def deconvolve(data, S, dt, band, nfft, eps=1e-3):
    """Data (ntr, ns) -> spectra of the response to the band-limited impulse.

    p = dt * (g * s) in samples, so dividing by dt S gives g; a water level
    keeps the division finite where the signature has no energy (outside the
    band, where the target is 0 anyway)."""
    f = np.fft.rfftfreq(nfft, dt)
    B = band_taper(f, band)
    P = np.fft.rfft(data, nfft, axis=1)
    wl = eps * np.max(np.abs(S)) ** 2
    if B[np.abs(S) ** 2 < 10 * wl].max(initial=0.0) > 0.01:
        raise PipelineError("the signature has no energy in part of the requested band %s" % (band,))
    return P * (np.conj(S) * B / (dt * (np.abs(S) ** 2 + wl)))[None, :], f


# ---------------------------------------------------------------- layers

class Layers:
    """Horizontal layers: interface depths z and velocities c (one more)."""

    def __init__(self, z, c, rho):
        self.z = list(z)
        self.c = list(c) if len(c) > 1 else list(c) * (len(z) + 1)
        self.rho = list(rho) if len(rho) > 1 else list(rho) * (len(z) + 1)
        if len(self.c) != len(self.z) + 1 or len(self.rho) != len(self.z) + 1:
            raise PipelineError("give one velocity and one density per layer (%d layers)" % (len(z) + 1))

    def layer_of(self, depth):
        return int(np.searchsorted(self.z, depth, side="right"))

    def vertical_path(self, z_from, z_to):
        """Thickness crossed in every layer between two depths (z_from < z_to)."""
        edges = [-np.inf] + self.z + [np.inf]
        th = []
        for i in range(len(self.c)):
            top, bot = max(edges[i], z_from), min(edges[i + 1], z_to)
            th.append(max(0.0, bot - top))
        return np.array(th)

    def traveltime(self, thickness, offset):
        """Two-point ray time through layers of the given summed thicknesses."""
        c = np.array(self.c)
        h = np.asarray(thickness, dtype=np.float64)
        offset = abs(offset)
        if offset == 0:
            return float(np.sum(h / c))
        cmax = c[h > 0].max()
        lo, hi = 0.0, (1 - 1e-12) / cmax
        for _ in range(200):  # bisection on the ray parameter
            p = 0.5 * (lo + hi)
            x = np.sum(h * p * c / np.sqrt(1 - (p * c) ** 2))
            lo, hi = (p, hi) if x < offset else (lo, p)
        q = np.sqrt(1 - (p * c) ** 2)
        return float(np.sum(h / (c * q)))


def layers_from(args):
    z = floats(args.z, "--z") if args.z else []
    return Layers(z, floats(args.cp, "--cp"), floats(args.ro, "--ro"))


# ---------------------------------------------------------------- commands

def cmd_wavelet(args):
    corners = floats(args.band, "--band", 4)
    n = 1 << int(math.ceil(math.log2(max(args.ns, 2) * 4)))
    f = np.fft.rfftfreq(n, args.dt)
    spec = band_taper(f, corners) * np.exp(-2j * np.pi * f * args.t0)
    w = np.fft.irfft(spec, n)[: args.ns] / args.dt
    if abs(w[-1]) > 0.05 * np.abs(w).max():
        raise PipelineError("the signature is not over after %d samples; lengthen it" % args.ns)
    hdr = dict(tracl=1, tracf=1, fldr=1, trid=1, ns=args.ns, dt=int(round(args.dt * 1e6)),
               d1=args.dt, d2=1.0, trwf=1)
    write_atomic(args.out, [hdr], w[None, :])
    print("wavelet: %s (%d samples at %g s, band %s Hz, delay %g s)" % (args.out, args.ns, args.dt,
                                                                        args.band, args.t0))


def cmd_reflection(args):
    layers = layers_from(args)
    h1, p1 = read_gather(args.shot, "layered shot")
    h0, p0 = read_gather(args.direct, "homogeneous shot")
    if p1.shape != p0.shape:
        raise PipelineError("the layered and homogeneous shots differ in size: %s and %s"
                            % (p1.shape, p0.shape))
    dt = sample_interval(h1, args.shot)
    xr, _ = receiver_x(h1)
    dxr = np.diff(xr)
    if len(xr) < 3 or np.any(np.abs(dxr - dxr[0]) > 1e-3) or dxr[0] <= 0:
        raise PipelineError("%s: receivers must be evenly spaced in increasing x" % args.shot)
    dxr = float(dxr[0])
    xsrc = h1[0]["sx"] * (receiver_x(h1)[1])
    ntr, ns = p1.shape
    nt = 1 << int(math.ceil(math.log2(2 * ns)))
    S = signature_spectrum(args.wavelet, dt, nt)
    D, f = deconvolve(p1 - p0, S, dt, floats(args.band, "--band", 4), nt)
    # The top layer holds the acquisition level: its density and velocity set the dipole.
    c, rho = layers.c[layers.layer_of(args.zsrc)], layers.rho[layers.layer_of(args.zsrc)]
    # Centre the source column so the spatial transform sees offsets, not positions.
    isrc = int(round((xsrc - xr[0]) / dxr))
    if abs(xr[0] + isrc * dxr - xsrc) > 1e-3 or not 0 <= isrc < ntr:
        raise PipelineError("the shot position %g m is not on the receiver line" % xsrc)
    r_off = dipole_response(D, isrc, dxr, f, c, rho, nt)[:, :ns]
    # Shots and receivers on one line; R(xr, xs) = R(xr - xs) in a 1-D medium.
    # ondulis sums over the traces of a gather, and the method integrates over R's
    # source coordinate: gather s is receiver xpos[s] (in sx) and its trace i the
    # source xpos[i] (in gx), i.e. common-receiver gathers.
    x0, x1, dxs = args.x0, args.x1, args.dx
    k = dxs / dxr
    if abs(k - round(k)) > 1e-6 or round(k) < 1:
        raise PipelineError("--dx (%g) must be a whole multiple of the receiver spacing %g" % (dxs, dxr))
    npos = int(round((x1 - x0) / dxs)) + 1
    if npos < 2 or (npos - 1) * round(k) > isrc or (npos - 1) * round(k) > ntr - 1 - isrc:
        raise PipelineError("the wide shot does not cover offsets up to %g m" % (x1 - x0))
    xpos = x0 + dxs * np.arange(npos)
    hdrs, traces = [], []
    for s in range(npos):
        offs = (s - np.arange(npos)) * int(round(k))
        hs = su_headers(npos, ns, dt, xpos[s], args.zsrc, xpos, fldr=s + 1, d2=dxs)
        for i, h in enumerate(hs):
            h["tracl"] = s * npos + i + 1
        hdrs += hs
        traces.append(r_off[offs % r_off.shape[0]])
    write_atomic(args.out, hdrs, np.concatenate(traces))
    print("reflection: %s (%d receiver gathers of %d shots, %d samples at %g s)" % (args.out, npos, npos, ns, dt))


def dipole_response(spectra, icentre, dxr, f, c, rho, nt):
    """Traces (rows by receiver, columns by frequency) -> 2 d/dz of the field.

    At the acquisition level of a transparent top the reflected field is
    upgoing, so the derivative is exact as 2 i kz in the frequency-wavenumber
    domain; divided by the density it turns the monopole pressure (rho G) into
    the response to a unit downgoing source.  The traces are zero-padded to
    twice their number so the wrap-around of the spatial transform falls in the
    padding; row k of the result is receiver k - icentre (negative offsets wrap
    to the end)."""
    ntr = spectra.shape[0]
    nk = 1 << int(math.ceil(math.log2(2 * ntr)))
    panel = np.zeros((nk, spectra.shape[1]), dtype=np.complex128)
    panel[(np.arange(ntr) - icentre) % nk] = spectra
    kx = 2 * np.pi * np.fft.fftfreq(nk, dxr)
    w = 2 * np.pi * f
    kz = np.sqrt(np.maximum((w[None, :] / c) ** 2 - kx[:, None] ** 2, 0.0))
    out = np.fft.ifft(np.fft.fft(panel, axis=0) * (2j * kz) / rho, axis=0)
    return np.fft.irfft(out, nt, axis=1)


def direct_time(layers, zsrc, zfoc, dx):
    return layers.traveltime(layers.vertical_path(min(zsrc, zfoc), max(zsrc, zfoc)), dx)


def cmd_focal(args):
    layers = layers_from(args)
    hdrs, p = read_gather(args.shot, "focal-point shot")
    dt = sample_interval(hdrs, args.shot)
    xr, _ = receiver_x(hdrs)
    ntr, ns = p.shape
    nt = 1 << int(math.ceil(math.log2(2 * ns)))
    S = signature_spectrum(args.wavelet, dt, nt)
    D, f = deconvolve(p, S, dt, floats(args.band, "--band", 4), nt)
    dxr = float(xr[1] - xr[0]) if ntr > 1 else 0.0
    if ntr < 3 or np.any(np.abs(np.diff(xr) - dxr) > 1e-3) or dxr <= 0:
        raise PipelineError("%s: receivers must be evenly spaced in increasing x" % args.shot)
    lay = layers.layer_of(args.zrcv)
    g = dipole_response(D, 0, dxr, f, layers.c[lay], layers.rho[lay], nt)[:ntr, :ns]
    keep = (xr >= args.x0 - 1e-3) & (xr <= args.x1 + 1e-3)
    if keep.sum() < 2:
        raise PipelineError("no receivers of %s between x=%g and %g m" % (args.shot, args.x0, args.x1))
    g, xr = g[keep], xr[keep]
    ntr = len(xr)
    out = su_headers(ntr, ns, dt, args.xfoc, args.zfoc, xr, d2=dxr)
    write_atomic(args.out_ref, out, g)
    # Window the direct arrival: keep it up to t_d + window, with a cosine taper.
    t = dt * np.arange(ns)
    gd = np.zeros_like(g)
    for i in range(ntr):
        td = direct_time(layers, args.zrcv, args.zfoc, xr[i] - args.xfoc)
        a, b = td + args.window, td + args.window + args.taper
        m = np.where(t <= a, 1.0, np.where(t >= b, 0.0, 0.5 + 0.5 * np.cos(np.pi * (t - a) / (b - a))))
        gd[i] = g[i] * m
    write_atomic(args.out_direct, out, gd)
    print("focal: %s (reference G) and %s (direct arrival), %d traces" % (args.out_ref, args.out_direct, ntr))


def correlations(ret, ref, lo, hi, maxlag=1):
    """Best normalised correlation over lags -maxlag..maxlag in [lo, hi) of each trace."""
    out = np.zeros(ref.shape[0])
    for i in range(ref.shape[0]):
        a0, a1 = lo[i], hi[i]
        r = ref[i, a0:a1]
        best = -1.0
        for lag in range(-maxlag, maxlag + 1):
            if a0 + lag < 0 or a1 + lag > ret.shape[1]:
                continue
            q = ret[i, a0 + lag:a1 + lag]
            den = np.sqrt(np.dot(q, q) * np.dot(r, r))
            if den > 0:
                best = max(best, float(np.dot(q, r) / den))
        out[i] = best
    return out


def common_time_axis(hr, ref, hg, ret, args):
    """Reference and retrieved G cut to the times both files hold.

    ondulis writes its G with the transform length, longer than the modelled
    record, and either file may start at its own f1; samples are matched by
    time (f1 + i d1), not by index.  Returns dt, the first time and the two
    panels, sample i of both at that time + i dt."""
    dt = sample_interval(hr, args.reference)
    if abs(sample_interval(hg, args.retrieved) - dt) > 1e-9:
        raise PipelineError("retrieved and reference G have different sample intervals")
    f1r, f1g = float(hr[0]["f1"]), float(hg[0]["f1"])
    shift = (f1r - f1g) / dt
    if abs(shift - round(shift)) > 1e-3:
        raise PipelineError("the first samples of retrieved (f1=%g s) and reference G (f1=%g s) are not "
                            "a whole number of samples (%g s) apart" % (f1g, f1r, dt))
    shift = int(round(shift))  # samples by which the reference starts after the retrieved G
    ir, ig = max(0, -shift), max(0, shift)
    ns = min(ref.shape[1] - ir, ret.shape[1] - ig)
    if ns < 1:
        raise PipelineError("retrieved and reference G share no time: f1 %g s and %g s, %d and %d samples"
                            % (f1g, f1r, ret.shape[1], ref.shape[1]))
    return dt, max(f1r, f1g), ref[:, ir:ir + ns], ret[:, ig:ig + ns]


def coda_window(layers, hdrs_ref, dt, t0, args, ns):
    xr, _ = receiver_x(hdrs_ref)
    lo = np.zeros(len(xr), dtype=int)
    for i, x in enumerate(xr):
        td = direct_time(layers, args.zrcv, args.zfoc, x - args.xfoc)
        lo[i] = max(0, int(math.ceil((td + args.window + args.taper - t0) / dt)))
    hi = np.full(len(xr), min(ns, int(round((args.tmax - t0) / dt))))
    if np.any(hi - lo < 10):
        raise PipelineError("the coda window is empty: raise --tmax")
    return xr, lo, hi


def coda_gain(ref, ret, lo, hi):
    """One least-squares gain of the retrieved G over the coda windows: ondulis'
    G carries the transmission losses of its initial focusing function as a scale."""
    mask = np.zeros(ref.shape, dtype=bool)
    for i in range(ref.shape[0]):
        mask[i, lo[i]:hi[i]] = True
    r, g = ref[mask], ret[mask]
    return float(np.dot(r, g) / max(np.dot(g, g), 1e-30)), float(np.abs(r).max())


def save_picture(fig, path):
    write_then_rename(path, lambda tmp: fig.savefig(tmp, format="png", dpi=100), "the picture ")


def draw_comparison(plt, path, view):
    """Reference, retrieved G and their difference as three panels on one colour scale."""
    ref, ret, offs, t, lo = view["ref"], view["ret"], view["offsets"], view["t"], view["lo"]
    dx = offs[1] - offs[0] if len(offs) > 1 else 1.0
    dt = t[1] - t[0]
    extent = [offs[0] - dx / 2, offs[-1] + dx / 2, t[-1] + dt / 2, t[0] - dt / 2]
    clip = view["clip"]
    fig, ax = plt.subplots(1, 3, figsize=(14, 6.5), sharey=True, layout="constrained")
    panels = (("reference G (tremora, from the focal point)", ref),
              ("retrieved G (ondulis) x %.3g (least-squares gain)" % view["gain"], ret * view["gain"]),
              ("difference: retrieved - reference", ret * view["gain"] - ref))
    for a, (title, d) in zip(ax, panels):
        im = a.imshow(d.T, aspect="auto", cmap="RdBu_r", vmin=-clip, vmax=clip, extent=extent,
                      interpolation="nearest")
        a.plot(offs, t[lo], "k--", lw=0.8, label="start of the compared window")
        a.set_title(title, fontsize=11)
        a.set_xlabel("offset from the focal point (m)")
    ax[0].set_ylabel("time (s)")
    ax[2].legend(loc="lower center", fontsize=9)
    cb = fig.colorbar(im, ax=ax, shrink=0.85, extend="both")
    cb.set_label("amplitude (one scale for the three panels)")
    fig.suptitle("Green's function of the focal point (x=%.0f m, z=%.0f m) at z=%.0f m. Compared from the dashed "
                 "line to %.2f s: correlation median %.3f, minimum %.3f\n"
                 "colours clipped at the largest amplitude of the reference in that window"
                 % (view["xfoc"], view["zfoc"], view["zrcv"], view["tmax"], np.median(view["cc"]),
                    view["cc"].min()), fontsize=11)
    save_picture(fig, path)
    plt.close(fig)


def draw_traces(plt, path, view, count=5):
    """A few traces at offsets from zero to the largest, retrieved over reference."""
    ref, ret, offs, t, lo, cc = view["ref"], view["ret"], view["offsets"], view["t"], view["lo"], view["cc"]
    side = offs >= 0 if offs.max() >= -offs.min() else offs <= 0
    picks = []
    for o in np.linspace(0.0, np.abs(offs[side]).max(), count):
        i = int(np.argmin(np.abs(np.abs(offs) - o) + np.where(side, 0.0, np.inf)))
        if i not in picks:
            picks.append(i)
    fig, ax = plt.subplots(len(picks), 1, figsize=(11, 1.8 * len(picks) + 1.2), sharex=True,
                           layout="constrained")
    ax = np.atleast_1d(ax)
    for a, i in zip(ax, picks):
        a.axvspan(t[0], t[lo[i]], color="0.9", lw=0, label="direct arrival, not compared")
        a.plot(t, ref[i], color="k", lw=1.2, label="reference G (tremora)")
        a.plot(t, ret[i] * view["gain"], color="tab:red", lw=1.0, ls="--",
               label="retrieved G (ondulis) x %.3g" % view["gain"])
        a.set_ylim(-1.15 * view["clip"], 1.15 * view["clip"])
        a.set_title("offset %.0f m: correlation %.3f in the compared window" % (offs[i], cc[i]),
                    loc="left", fontsize=9)
        a.set_ylabel("amplitude")
    # the late coda is weak: its upper right corner stays clear of the traces
    ax[0].legend(loc="upper right", fontsize=9, framealpha=0.9)
    ax[-1].set_xlabel("time (s)")
    ax[-1].set_xlim(t[0], t[-1] + (t[1] - t[0]))
    fig.suptitle("Retrieved and reference Green's function of the focal point (x=%.0f m, z=%.0f m) at z=%.0f m, "
                 "amplitudes clipped at the coda's largest" % (view["xfoc"], view["zfoc"], view["zrcv"]),
                 fontsize=11)
    save_picture(fig, path)
    plt.close(fig)


def cmd_compare(args):
    layers = layers_from(args)
    if args.picture or args.traces_picture:
        # Checked before the work: a picture that was asked for is part of the result.
        try:
            import matplotlib
            matplotlib.use("Agg")
            import matplotlib.pyplot as plt
        except ImportError as exc:
            raise PipelineError("the pictures need python3-matplotlib (%s): install it with "
                                "'sudo apt-get install python3-matplotlib' or ask for no pictures" % exc)
    hr, ref = read_gather(args.reference, "reference G")
    hg, ret = read_gather(args.retrieved, "retrieved G")
    if ret.shape[0] != ref.shape[0]:
        raise PipelineError("retrieved G has %d traces, the reference %d" % (ret.shape[0], ref.shape[0]))
    dt, t0, ref, ret = common_time_axis(hr, ref, hg, ret, args)
    ns = ref.shape[1]
    xr, lo, hi = coda_window(layers, hr, dt, t0, args, ns)
    cc = correlations(ret, ref, lo, hi)
    print("comparison: correlation of retrieved and reference G in the coda window "
          "(%d traces, to %.2f s): median %.3f, minimum %.3f at x=%.0f m"
          % (len(cc), args.tmax, np.median(cc), cc.min(), xr[int(np.argmin(cc))]))
    if not (args.picture or args.traces_picture):
        return
    # The pictures show the window of the correlations: every trace, up to tmax.
    n = int(hi.max())
    gain, clip = coda_gain(ref, ret, lo, hi)
    view = dict(ref=ref[:, :n], ret=ret[:, :n], offsets=xr - args.xfoc, t=t0 + dt * np.arange(n), lo=lo,
                cc=cc, gain=gain, clip=clip, tmax=args.tmax, xfoc=args.xfoc, zfoc=args.zfoc, zrcv=args.zrcv)
    for path, draw in ((args.picture, draw_comparison), (args.traces_picture, draw_traces)):
        if path:
            draw(plt, path, view)
            print("comparison: picture %s" % os.path.abspath(path))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)

    def layer_args(p):
        p.add_argument("--z", default="", help="interface depths, comma-separated")
        p.add_argument("--cp", required=True, help="velocity of every layer")
        p.add_argument("--ro", required=True, help="density of every layer")

    w = sub.add_parser("wavelet")
    w.add_argument("--out", required=True)
    w.add_argument("--dt", type=float, required=True)
    w.add_argument("--ns", type=int, required=True)
    w.add_argument("--t0", type=float, required=True)
    w.add_argument("--band", required=True, help="f1,f2,f3,f4 in Hz")

    r = sub.add_parser("reflection")
    layer_args(r)
    for name in ("shot", "direct", "wavelet", "out", "band"):
        r.add_argument("--" + name, required=True)
    for name in ("zsrc", "x0", "x1", "dx"):
        r.add_argument("--" + name, type=float, required=True)

    f = sub.add_parser("focal")
    layer_args(f)
    for name in ("shot", "wavelet", "band", "out_ref", "out_direct"):
        f.add_argument("--" + name.replace("_", "-"), dest=name, required=True)
    for name in ("xfoc", "zfoc", "zrcv", "window", "taper", "x0", "x1"):
        f.add_argument("--" + name, type=float, required=True)

    c = sub.add_parser("compare")
    layer_args(c)
    for name in ("retrieved", "reference"):
        c.add_argument("--" + name, required=True)
    for name in ("xfoc", "zfoc", "zrcv", "window", "taper", "tmax"):
        c.add_argument("--" + name, type=float, required=True)
    c.add_argument("--picture", default="", help="PNG of reference, retrieved G and their difference")
    c.add_argument("--traces-picture", default="", help="PNG of a few traces of both overlaid")

    args = ap.parse_args(argv[1:])
    for name in ("dt", "ns", "dx", "window", "tmax"):
        v = getattr(args, name, None)
        if v is not None and not v > 0:
            raise PipelineError("--%s must be positive" % name)
    {"wavelet": cmd_wavelet, "reflection": cmd_reflection, "focal": cmd_focal,
     "compare": cmd_compare}[args.cmd](args)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except PipelineError as exc:
        sys.stderr.write("pipeline_tools: %s\n" % exc)
        sys.exit(1)
