#!/usr/bin/python3
"""Input fixtures for the set-up tests, written with numpy and the independent SU
writer of tests/tools, and an independent computation of the medium coefficients.

  test_model_fixture.py su OUT JSON
      One SU file. JSON: ns, ntr, hdr (fields of every header), per (field ->
      list with one value per trace), values (see _values), truncate (bytes cut
      from the end), header_ns (trace -> ns written into that header only).
  test_model_fixture.py batch FILE
      Every job of FILE, a JSON list of [kind, out, desc] with kind su or model.
  test_model_fixture.py bounded FILE
      Status 0 when the SU file is finite and its last third stays below the
      largest amplitude before it (a wavefield that does not grow).
  test_model_fixture.py model DIR JSON
      Random heterogeneous model files cp.su, ro.su, cs.su, qp.su, qs.su and the
      expected coefficients exp_<name>.bin (float32, trace after trace) of the
      nx x nz model points. JSON: nz, nx, dx, dt, seed, zero_top (rows of zero
      P and S velocity on top), cs_zero_rows ([first, last] rows with cs = 0),
      zero_density (list of [trace, sample] set to 0 in an extra file ro_zero.su).
      The Q models are also written raw as exp_qp.bin and exp_qs.bin.
"""

import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import su_reader  # noqa: E402


def _values(desc, ns, ntr):
    kind = desc.get("kind", "const")
    if kind == "const":
        return np.full((ntr, ns), desc.get("v", 0.0), dtype=np.float64)
    if kind == "random":
        rng = np.random.default_rng(desc.get("seed", 1))
        return rng.uniform(desc.get("lo", 0.0), desc.get("hi", 1.0), (ntr, ns))
    if kind == "array":
        return np.asarray(desc["data"], dtype=np.float64).reshape(ntr, ns)
    if kind == "ricker":
        # Ricker wavelet of peak frequency f centred at t0.
        t = np.arange(ns) * desc["dt"]
        a = (np.pi * desc["f"] * (t - desc["t0"])) ** 2
        return np.tile((1.0 - 2.0 * a) * np.exp(-a), (ntr, 1))
    if kind == "gauss":
        # Gaussian pulses exp(-(t-t0)^2 / (2 sigma^2)), one sigma per trace.
        dt = desc["dt"]
        t = np.arange(ns) * dt
        out = np.empty((ntr, ns))
        for k, sigma in enumerate(desc["sigma"]):
            out[k] = np.exp(-((t - desc["t0"]) ** 2) / (2.0 * sigma * sigma))
        return out
    raise ValueError("unknown values kind %r" % kind)


def write_su(path, desc):
    ns, ntr = desc["ns"], desc["ntr"]
    headers = []
    for k in range(ntr):
        hdr = dict(desc.get("hdr", {}))
        for name, vals in desc.get("per", {}).items():
            hdr[name] = vals[k]
        headers.append(hdr)
    data = _values(desc.get("values", {}), ns, ntr).astype(np.float32)
    su_reader.write_su(path, headers, data)
    blob = bytearray(open(path, "rb").read())
    for k, nsk in desc.get("header_ns", {}).items():
        off = int(k) * (240 + 4 * ns) + 114
        blob[off:off + 2] = int(nsk).to_bytes(2, "little")
    cut = desc.get("truncate", 0)
    if cut:
        blob = blob[:-cut]
    open(path, "wb").write(bytes(blob))


def harmonic_mu(mu):
    """Harmonic mean of mu over the model points (i,j), (i+1,j), (i,j+1), (i+1,j+1)
    that exist; zero when mu(i,j) <= 0 or any of them is zero."""
    nx, nz = mu.shape
    out = np.zeros_like(mu)
    for i in range(nx):
        for j in range(nz):
            if mu[i, j] <= 0:
                continue
            pts = [mu[i, j]]
            if i + 1 < nx:
                pts.append(mu[i + 1, j])
            if j + 1 < nz:
                pts.append(mu[i, j + 1])
            if i + 1 < nx and j + 1 < nz:
                pts.append(mu[i + 1, j + 1])
            pts = np.array(pts)
            out[i, j] = 0.0 if np.any(pts == 0) else len(pts) / np.sum(1.0 / pts)
    return out


def write_model(outdir, desc):
    nz, nx, dx = desc["nz"], desc["nx"], desc["dx"]
    rng = np.random.default_rng(desc.get("seed", 7))
    cp = rng.uniform(1500.0, 3000.0, (nx, nz)).astype(np.float32)
    cs = (cp * rng.uniform(0.3, 0.6, (nx, nz))).astype(np.float32)
    ro = rng.uniform(1000.0, 2500.0, (nx, nz)).astype(np.float32)
    qp = rng.uniform(10.0, 200.0, (nx, nz)).astype(np.float32)
    qs = rng.uniform(5.0, 100.0, (nx, nz)).astype(np.float32)
    ztop = desc.get("zero_top", 0)
    cp[:, :ztop] = 0.0
    cs[:, :ztop] = 0.0
    if "cs_zero_rows" in desc:
        j0, j1 = desc["cs_zero_rows"]
        cs[:, j0:j1 + 1] = 0.0

    hdr = {"trid": 130, "d1": dx, "d2": dx, "f1": 0.0, "f2": 0.0}
    for name, arr in (("cp", cp), ("cs", cs), ("ro", ro), ("qp", qp), ("qs", qs)):
        su_reader.write_su(os.path.join(outdir, name + ".su"), [hdr] * nx, arr)

    a = float(np.float32(desc["dt"]) / np.float32(dx))
    c, s, r = cp.astype(np.float64), cs.astype(np.float64), ro.astype(np.float64)
    bx = np.empty_like(r)
    bx[:-1, :] = a / (0.5 * (r[:-1, :] + r[1:, :]))
    bx[-1, :] = a / r[-1, :]
    bz = np.empty_like(r)
    bz[:, :-1] = a / (0.5 * (r[:, :-1] + r[:, 1:]))
    bz[:, -1] = a / r[:, -1]
    fluid = c == 0
    bx[fluid] = 0.0
    bz[fluid] = 0.0
    expected = {
        "buoyVx": bx, "buoyVz": bz,
        "modP": a * r * c * c,
        "modLambda": a * (r * c * c - 2.0 * r * s * s),
        "modMu": a * harmonic_mu(r * s * s),
    }
    expected["qp"] = qp
    expected["qs"] = qs
    for name, arr in expected.items():
        arr.astype(np.float32).tofile(os.path.join(outdir, "exp_" + name + ".bin"))
    if "zero_density" in desc:
        bad = ro.copy()
        for i, j in desc["zero_density"]:
            bad[i, j] = 0.0
        su_reader.write_su(os.path.join(outdir, "ro_zero.su"), [hdr] * nx, bad)


def bounded(path):
    """Exit status 0 when every sample of the SU file is finite and the last third
    of the record stays below the largest amplitude of its first two thirds."""
    _, data = su_reader.read_su(path)
    if data.size == 0 or not np.all(np.isfinite(data)):
        return 1
    cut = 2 * data.shape[1] // 3
    early, late = np.abs(data[:, :cut]).max(), np.abs(data[:, cut:]).max()
    return 0 if early > 0 and late < early else 1


def main(argv):
    if len(argv) == 3 and argv[1] == "bounded":
        return bounded(argv[2])
    if len(argv) == 3 and argv[1] == "batch":
        with open(argv[2]) as fp:
            jobs = json.load(fp)
    elif len(argv) == 4 and argv[1] in ("su", "model"):
        jobs = [[argv[1], argv[2], json.loads(argv[3])]]
    else:
        sys.stderr.write(__doc__)
        return 2
    for kind, out, desc in jobs:
        if kind == "su":
            write_su(out, desc)
        else:
            write_model(out, desc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
