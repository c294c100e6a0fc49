#!/usr/bin/python3
"""Writes signature files for the source tests with numpy and the independent SU module.

Argument: one JSON object
  {"path": ..., "ns": N, "dt": seconds, "traces": [trace, ...]}
or, for a constant model file (one trace per x, trid 130),
  {"model": path, "nz": NZ, "nx": NX, "d": spacing, "value": v}
with each trace
  {"kind": "ricker", "f": Hz, "t0": s}  or  {"kind": "zeros"}
plus optional header words "gx", "sx", "gelev", "selev", "scalco", "scalel".
The header carries trid 1, dt in microseconds and d1 = dt.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import su_reader  # noqa: E402


def main():
    spec = json.loads(sys.argv[1])
    if "model" in spec:
        nz, nx, d = int(spec["nz"]), int(spec["nx"]), float(spec["d"])
        hdrs = [{"tracl": i + 1, "trid": 130, "d1": d, "d2": d, "f1": 0.0, "f2": i * d} for i in range(nx)]
        su_reader.write_su(spec["model"], hdrs, np.full((nx, nz), spec["value"], dtype=np.float32))
        return
    ns, dt = int(spec["ns"]), float(spec["dt"])
    t = np.arange(ns, dtype=np.float64) * dt
    headers, rows = [], []
    for i, tr in enumerate(spec["traces"]):
        if tr["kind"] == "ricker":
            a = (np.pi * tr["f"] * (t - tr["t0"])) ** 2
            rows.append(((1.0 - 2.0 * a) * np.exp(-a)).astype(np.float32))
        else:
            rows.append(np.zeros(ns, dtype=np.float32))
        h = {"tracl": i + 1, "trid": 1, "dt": int(round(dt * 1e6)), "d1": dt}
        for key in ("gx", "sx", "gelev", "selev", "scalco", "scalel"):
            if key in tr:
                h[key] = int(tr[key])
        headers.append(h)
    su_reader.write_su(spec["path"], headers, np.array(rows, dtype=np.float32))


if __name__ == "__main__":
    main()
