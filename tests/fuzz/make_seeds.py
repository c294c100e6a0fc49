#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/).

SU seeds are written by the independent writer of tests/tools, so the fuzzers
start from files that every reader is meant to accept. Run it again only to
change the seeds; the files are kept in the tree.
"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tools"))
from su_reader import write_su  # noqa: E402


def out(target, name):
    d = os.path.join(here, "corpus", target)
    os.makedirs(d, exist_ok=True)
    return os.path.join(d, name)


def raw(target, name, data):
    with open(out(target, name), "wb") as f:
        f.write(data)


# ---- parameter package: file text, NUL, then arguments ----
raw("params", "file_and_args", b'a=1 b="two words" c=1,2,\n\0a=7\0verbose=2\0dx=1.5,,3\0')
raw("params", "crlf_quotes", b'file_cp="m.su"\r\nx=12abc\tz=0x10\n""y=\0par=\0n=1.9\0')
raw("params", "no_newline", b'a=12')
raw("params", "open_quote", b'w="open quote\nruns on\0w=2\0w=3\0')

# ---- rcv_txt: file text, NUL, then receiver arguments ----
raw("rcv_txt", "two_lines", b"-90 20\n-50 30\n")
raw("rcv_txt", "no_final_newline", b"1e1 2e1\n-100 10\n0 100")
raw("rcv_txt", "circle_and_list", b"0 50\n\0rrcv=20\0dphi=90\0oxrcv=-20\0ozrcv=60\0xrcva=-80,-60\0zrcva=20,25")
raw("rcv_txt", "ellipse", b"\0rrcv=30\0arcv=20\0dphi=45\0oxrcv=0\0ozrcv=80")
raw("rcv_txt", "linear", b"bad line\n\0xrcv1=-100,0\0xrcv2=0,100\0zrcv1=10,10\0zrcv2=10,60\0dxrcv=5,0\0dzrcv=0,5")

# ---- model and signature files ----
nz, nx = 6, 8
cp = np.full((nx, nz), 1500.0, dtype=np.float32)
cp[:, 3:] = 2000.0
cp[0, :2] = 0.0
hdr = [dict(tracl=1 + i, trid=130, d1=5.0, d2=5.0, f1=0.0, f2=-20.0, gx=5 * i) for i in range(nx)]
write_su(out("su_probes", "model_trid130.su"), hdr, cp)
hdr = [dict(tracl=0x83, d1=0.0, d2=0.0) for i in range(3)]
write_su(out("su_probes", "model_no_spacing.su"), hdr, np.full((3, 4), 1800.0, dtype=np.float32))
t = np.arange(32) * 0.004
w = ((1 - 2 * (np.pi * 25 * (t - 0.04)) ** 2) * np.exp(-(np.pi * 25 * (t - 0.04)) ** 2)).astype(np.float32)
hdr = [dict(tracl=0x80 + 3, trid=1, dt=4000, delrt=-20, scalco=-1000, scalel=-1000,
            gx=1500000 + 5000 * i, sx=1500000, gelev=-20000, selev=-10000, d2=5.0) for i in range(3)]
write_su(out("su_probes", "signatures.su"), hdr, np.stack([w, w * 0.5, w * 0.25]))

# ---- gathers of ondulis: two focal points / shots of four traces, and one-trace gathers ----
ns = 16
data = np.zeros((8, ns), dtype=np.float32)
for k in range(8):
    data[k, 3 + abs(k % 4 - 1)] = 1.0
hdr = []
for g in range(2):
    for k in range(4):
        hdr.append(dict(tracl=5, fldr=g + 1, trid=1, dt=4000, scalco=-1000, scalel=-1000,
                        sx=10000 * (g + 1), gx=5000 * k, selev=200000, d2=5.0, trwf=4))
write_su(out("gathers", "two_gathers.su"), hdr, data)
hdr = [dict(tracl=0x13, fldr=1, trid=0, d1=0.004, f1=0.0, sx=i, gx=i, d2=5.0, trwf=1) for i in range(3)]
write_su(out("gathers", "one_trace_gathers.su"), hdr, data[:3])
hdr = [dict(tracl=0x91, fldr=1, trid=1, dt=4000, sx=0, gx=0, d1=10.0, f1=-20.0, sdepth=100) for i in range(2)]
write_su(out("gathers", "raytimes.su"), hdr, np.full((2, 5), 0.01, dtype=np.float32))
