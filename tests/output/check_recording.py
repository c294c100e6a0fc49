#!/usr/bin/python3
"""Reads back what test_recording.cpp wrote and checks it against values computed
here from the same fill pattern. Usage: check_recording.py CASE DIR; exit 0 = pass."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from su_reader import read_su  # noqa: E402

F = np.float32
NZP, NXP = 30, 40
DX = DZ = F(5.0)
XMIN, ZMIN, DT = F(100.0), F(10.0), F(0.001)
IOPX, IOPZ = 2, 2
IOXX, IOXZ = IOPX + 5 + 1, IOPZ


def fields(it):
    ix, iz = np.meshgrid(np.arange(NXP), np.arange(NZP), indexing="ij")
    out = {}
    for k, name in enumerate(["vx", "vz", "tzz", "txx", "txz"], start=1):
        base = (k * 100000 + ix * 100 + iz).astype(np.float32)
        scale = F(1.0) + F(0.01) * F(it)
        out[name] = base * scale * (F(1.0) if k % 2 else F(-1.0))
    return out


failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)


def div(f, ix, iz):
    return ((f["vx"][ix + 1, iz] - f["vx"][ix, iz]) + f["vz"][ix, iz + 1] - f["vz"][ix, iz]) / DX


def curl_snap(f, ix, iz):
    return ((f["vx"][ix, iz] - f["vx"][ix, iz - 1]) - f["vz"][ix, iz] + f["vz"][ix - 1, iz]) / DX


def curl_beam(f, ix, iz):
    return ((f["vx"][ix + 1, iz + 1] - f["vx"][ix + 1, iz]) - f["vz"][ix + 1, iz + 1] + f["vz"][ix, iz + 1]) / DX


def snapshots(d):
    xs = list(range(2, 21, 3))
    zs = list(range(1, 16, 2))
    pick = {
        "_svx": lambda f, ix, iz: f["vx"][ix + 1, iz],
        "_svz": lambda f, ix, iz: f["vz"][ix, iz + 1],
        "_sp": lambda f, ix, iz: f["tzz"][ix, iz],
        "_stxz": lambda f, ix, iz: f["txz"][ix + 1, iz + 1],
        "_spp": div,
        "_sss": curl_snap,
    }
    expect(not os.path.exists(os.path.join(d, "snap_stxx.su")), "unrequested txx file written")
    for tag, fn in pick.items():
        hdrs, data = read_su(os.path.join(d, "snap%s.su" % tag))
        expect(len(hdrs) == 2 * 3 * len(xs), "%s: %d traces" % (tag, len(hdrs)))
        expect(data.shape[1] == len(zs), "%s: ns %d" % (tag, data.shape[1]))
        t = 0
        for shot in range(2):
            for isnap in range(3):
                f = fields(100 * (isnap + 1))
                for i, x in enumerate(xs):
                    h = hdrs[t]
                    expect(h["fldr"] == isnap + 1, "%s fldr %d" % (tag, h["fldr"]))
                    expect(h["tracl"] == isnap * len(xs) + i + 1, "%s tracl" % tag)
                    expect(h["tracf"] == i + 1, "%s tracf" % tag)
                    expect(h["ntr"] == (isnap + 1) * len(xs), "%s ntr" % tag)
                    expect(h["trwf"] == len(xs), "%s trwf" % tag)
                    expect(h["ungpow"] == F(100) * DT, "%s ungpow %r" % (tag, h["ungpow"]))
                    # 0.1 s between snapshots is more than the 16-bit dt word holds in
                    # microseconds: dt is 0, never the wrapped 34464
                    expect(h["dt"] == 0, "%s dt %d" % (tag, h["dt"]))
                    expect(h["sx"] == int(F(1000) * (F(7 + shot) * DX + XMIN)), "%s sx" % tag)
                    expect(h["sdepth"] == int(F(1000) * (F(3) * DZ + ZMIN)), "%s sdepth" % tag)
                    expect(h["gx"] == int(F(1000) * (F(x) * DX + XMIN)), "%s gx" % tag)
                    expect(h["scalco"] == -1000 and h["scalel"] == -1000 and h["trid"] == 1, "%s scal" % tag)
                    expect(h["d1"] == F(2) * DZ and h["f1"] == F(1) * DZ + ZMIN, "%s d1/f1" % tag)
                    expect(h["d2"] == F(3) * DX and h["f2"] == F(2) * DX + XMIN, "%s d2/f2" % tag)
                    want = np.array([fn(f, IOXX + x, IOXZ + z) for z in zs], dtype=np.float32)
                    expect(np.array_equal(data[t], want), "%s samples of trace %d" % (tag, t))
                    t += 1


def snapwithbnd(d):
    f = fields(0)
    f2 = XMIN - F(5) * DX
    for tag in ["_svz", "_sp", "_spp", "_sss"]:
        hdrs, data = read_su(os.path.join(d, "full%s.su" % tag))
        expect(data.shape == (NXP, NZP), "%s shape %r" % (tag, data.shape))
        for ix in range(NXP):
            h = hdrs[ix]
            expect(h["f2"] == f2 and h["f1"] == ZMIN, "%s f1/f2 %r %r" % (tag, h["f1"], h["f2"]))
            expect(h["gx"] == int(F(1000) * (f2 + F(ix) * DX)), "%s gx" % tag)
            for iz in range(NZP):
                border = ix in (0, NXP - 1) or iz in (0, NZP - 1)
                if tag == "_svz":
                    want = f["vz"][ix, iz]
                elif tag == "_sp":
                    want = f["tzz"][ix, iz]
                elif border:
                    want = F(0)
                elif tag == "_spp":
                    want = div(f, ix, iz)
                else:
                    want = curl_snap(f, ix, iz)
                if data[ix, iz] != want:
                    expect(False, "%s (%d,%d): %r != %r" % (tag, ix, iz, data[ix, iz], want))
                    return


def beams(d):
    xs = list(range(10, 25, 2))
    zs = list(range(0, 10))
    L, T = 5, 0
    pick = {
        "_bvx": lambda f, ix, iz: f["vx"][ix + 1, iz],
        "_bp": lambda f, ix, iz: f["tzz"][ix, iz],
        "_btxz": lambda f, ix, iz: f["txz"][ix + 1, iz + 1],
        "_bpp": div,
        "_bss": curl_beam,
    }
    for tag, fn in pick.items():
        hdrs, data = read_su(os.path.join(d, "beam%s.su" % tag))
        expect(data.shape == (2 * len(xs), len(zs)), "%s shape %r" % (tag, data.shape))
        acc = np.zeros((len(xs), len(zs)), dtype=np.float32)
        for shot in range(2):
            for it in range(4):
                f = fields(it)
                for i, x in enumerate(xs):
                    for k, z in enumerate(zs):
                        v = fn(f, IOPX + L + x, IOPZ + T + z)
                        acc[i, k] = np.float32(np.float64(acc[i, k]) + abs(np.float64(v)))
            expect(np.array_equal(data[shot * len(xs):(shot + 1) * len(xs)], acc), "%s panel %d" % (tag, shot))
            for i in range(len(xs)):
                h = hdrs[shot * len(xs) + i]
                expect(h["fldr"] == shot + 1 and h["tracl"] == i + 1 and h["tracf"] == i + 1, "%s numbering" % tag)
                expect(h["gx"] == int(F(1000) * (XMIN + F(10 + 2 * i) * DX)), "%s gx" % tag)
                expect(h["ns"] == 10 and h["trwf"] == 8 and h["ntr"] == 8 and h["dt"] == 1000, "%s sizes" % tag)
                expect(h["d1"] == DZ and h["f1"] == ZMIN and h["d2"] == F(2) * DX and h["f2"] == F(150), "%s axes" % tag)
                expect(h["sx"] == 120000 and h["sdepth"] == 20000, "%s source" % tag)
        expect(hdrs[3]["gx"] == 180000, "trace 3 gx")
        first, second = data[:len(xs)], data[len(xs):]
        expect(np.allclose(second, 2 * first, rtol=1e-6), "%s: second panel is not twice the first" % tag)
    for tag in ["_bvz", "_btxx", "_btzz"]:
        expect(not os.path.exists(os.path.join(d, "beam%s.su" % tag)), "unrequested %s written" % tag)


def positions(d):
    with open(os.path.join(d, "SrcPositions1.txt")) as fh:
        expect(fh.read() == "50.000000 250.000000\n", "shot line")
    with open(os.path.join(d, "RcvPositions4.txt")) as fh:
        lines = fh.read().splitlines()
    expect(lines == ["(12.500000, 25.000000)", "(250.000000, 50.000000)",
                     "(495.000000, 195.000000)", "(750.000000, 15.000000)"], "receiver lines %r" % lines)
    hdrs, img = read_su(os.path.join(d, "SrcRecPositions.su"))
    expect(img.shape == (100, 40), "image shape %r" % (img.shape,))
    want = np.zeros((100, 40), dtype=np.float32)
    want[48:53, 8:13] = 1.0
    for x, z in [(0, 5), (50, 10), (99, 39)]:
        for dx, dz in [(0, 0), (-1, 0), (1, 0), (0, -1), (0, 1)]:
            want[min(max(x + dx, 0), 99), min(max(z + dz, 0), 39)] = -1.0
    expect(np.array_equal(img, want), "position image")
    expect(hdrs[0]["d1"] == 5.0 and hdrs[0]["d2"] == 5.0, "image spacing")


cases = {"snapshots": snapshots, "snapwithbnd": snapwithbnd, "beams": beams, "positions": positions}
cases[sys.argv[1]](sys.argv[2])
for msg in failures[:20]:
    print("FAIL:", msg)
sys.exit(1 if failures else 0)
