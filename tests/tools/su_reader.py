#!/usr/bin/python3
"""Independent reader of SU trace files, for tests.

An SU file is a sequence of traces with no file header: each trace is a
240-byte trace header followed by ``ns`` IEEE 4-byte floats, all in the
machine's byte order (little-endian here).  This module decodes headers from
its own table of byte offsets (below) with ``struct``/``numpy`` and never uses
the C++ code under test, so a writer is checked by code that did not write the
file.

Functions
---------
read_su(path, endian='<')
    Returns ``(headers, data)``: ``headers`` is a list with one dict per trace
    (every named field of HEADER_FIELDS, ``unass`` as a list of 14 ints) and
    ``data`` a float32 numpy array of shape (ntr, ns).  ns is taken from the
    first header; the file must hold a whole number of traces of that length
    and every trace must state the same ns, else SUFormatError is raised.
    An empty file gives ``([], array of shape (0, 0))``.
read_su_segyio(path)
    The same file read through segyio (``segyio.su.open(path,
    endian='little', ignore_geometry=True)``): returns ``(headers, data)`` with
    ``headers`` a list of dicts, keyed by the SU names, of the SEG-Y
    fields segyio decodes (bytes 0-179), plus ``d1``, ``f1``, ``d2``, ``f2`` (bytes 180-195) read raw from
    the file, because segyio does not decode the SU extension.  segyio takes
    ns and dt as signed words: ns and dt are returned as unsigned here, but a
    file with ns > 32767 cannot be opened through segyio at all.  Use it as a
    second opinion next to read_su.
decode_header(raw, endian='<')
    One header dict from 240 bytes.
encode_header(fields, endian='<')
    240 bytes from a dict of field values (missing fields are 0); handy for
    writing input fixtures for readers under test.
write_su(path, headers, data, endian='<')
    Writes traces from header dicts and a (ntr, ns) array; ``ns`` of every
    header is set from the array.
HEADER_FIELDS
    List of (name, offset, struct code) for every header field.

Command line
------------
``su_reader.py FILE [--samples] [--segyio] [--trace K]`` prints one JSON
object: ``{"ntr": .., "ns": .., "headers": [...], "samples": [[..], ..]}``.
Samples are included only with --samples (as exact float32 values converted
to Python floats); --trace K restricts the output to trace K (0-based);
--segyio reads through segyio instead.  Errors print a message on standard
error and exit with status 1.
"""

import json
import os
import struct
import sys

import numpy as np

HEADER_SIZE = 240

# (name, byte offset, struct code): i int32, h int16, H uint16, f float32.
HEADER_FIELDS = [
    ("tracl", 0, "i"), ("tracr", 4, "i"), ("fldr", 8, "i"), ("tracf", 12, "i"),
    ("ep", 16, "i"), ("cdp", 20, "i"), ("cdpt", 24, "i"),
    ("trid", 28, "h"), ("nvs", 30, "h"), ("nhs", 32, "h"), ("duse", 34, "h"),
    ("offset", 36, "i"), ("gelev", 40, "i"), ("selev", 44, "i"), ("sdepth", 48, "i"),
    ("gdel", 52, "i"), ("sdel", 56, "i"), ("swdep", 60, "i"), ("gwdep", 64, "i"),
    ("scalel", 68, "h"), ("scalco", 70, "h"),
    ("sx", 72, "i"), ("sy", 76, "i"), ("gx", 80, "i"), ("gy", 84, "i"),
    ("counit", 88, "h"), ("wevel", 90, "h"), ("swevel", 92, "h"), ("sut", 94, "h"),
    ("gut", 96, "h"), ("sstat", 98, "h"), ("gstat", 100, "h"), ("tstat", 102, "h"),
    ("laga", 104, "h"), ("lagb", 106, "h"), ("delrt", 108, "h"), ("muts", 110, "h"),
    ("mute", 112, "h"), ("ns", 114, "H"), ("dt", 116, "H"),
    ("gain", 118, "h"), ("igc", 120, "h"), ("igi", 122, "h"), ("corr", 124, "h"),
    ("sfs", 126, "h"), ("sfe", 128, "h"), ("slen", 130, "h"), ("styp", 132, "h"),
    ("stas", 134, "h"), ("stae", 136, "h"), ("tatyp", 138, "h"), ("afilf", 140, "h"),
    ("afils", 142, "h"), ("nofilf", 144, "h"), ("nofils", 146, "h"), ("lcf", 148, "h"),
    ("hcf", 150, "h"), ("lcs", 152, "h"), ("hcs", 154, "h"), ("year", 156, "h"),
    ("day", 158, "h"), ("hour", 160, "h"), ("minute", 162, "h"), ("sec", 164, "h"),
    ("timbas", 166, "h"), ("trwf", 168, "h"), ("grnors", 170, "h"), ("grnofr", 172, "h"),
    ("grnlof", 174, "h"), ("gaps", 176, "h"), ("otrav", 178, "h"),
    ("d1", 180, "f"), ("f1", 184, "f"), ("d2", 188, "f"), ("f2", 192, "f"),
    ("ungpow", 196, "f"), ("unscale", 200, "f"), ("ntr", 204, "i"),
    ("mark", 208, "h"), ("shortpad", 210, "h"),
]
UNASS_OFFSET = 212
UNASS_COUNT = 14


class SUFormatError(Exception):
    """The file is not a whole number of equal SU traces."""


def decode_header(raw, endian="<"):
    if len(raw) != HEADER_SIZE:
        raise SUFormatError("header of %d bytes, expected %d" % (len(raw), HEADER_SIZE))
    hdr = {}
    for name, off, code in HEADER_FIELDS:
        hdr[name] = struct.unpack_from(endian + code, raw, off)[0]
    hdr["unass"] = list(struct.unpack_from(endian + "%dh" % UNASS_COUNT, raw, UNASS_OFFSET))
    return hdr


def encode_header(fields, endian="<"):
    raw = bytearray(HEADER_SIZE)
    known = {name for name, _, _ in HEADER_FIELDS} | {"unass"}
    for key in fields:
        if key not in known:
            raise KeyError("unknown SU header field %r" % key)
    for name, off, code in HEADER_FIELDS:
        struct.pack_into(endian + code, raw, off, fields.get(name, 0))
    unass = list(fields.get("unass", [0] * UNASS_COUNT))
    struct.pack_into(endian + "%dh" % UNASS_COUNT, raw, UNASS_OFFSET, *unass)
    return bytes(raw)


def read_su(path, endian="<"):
    with open(path, "rb") as fp:
        blob = fp.read()
    if len(blob) == 0:
        return [], np.zeros((0, 0), dtype=np.float32)
    if len(blob) < HEADER_SIZE:
        raise SUFormatError("%s: %d bytes, shorter than one trace header" % (path, len(blob)))
    ns = struct.unpack_from(endian + "H", blob, 114)[0]
    tracelen = HEADER_SIZE + 4 * ns
    if len(blob) % tracelen != 0:
        raise SUFormatError("%s: size %d is not a multiple of the trace length %d (ns=%d)"
                            % (path, len(blob), tracelen, ns))
    ntr = len(blob) // tracelen
    headers = []
    data = np.zeros((ntr, ns), dtype=np.float32)
    dtype = np.dtype(endian + "f4")
    for k in range(ntr):
        start = k * tracelen
        hdr = decode_header(blob[start:start + HEADER_SIZE], endian)
        if hdr["ns"] != ns:
            raise SUFormatError("%s: trace %d has ns=%d, first trace ns=%d" % (path, k, hdr["ns"], ns))
        headers.append(hdr)
        data[k, :] = np.frombuffer(blob, dtype=dtype, count=ns, offset=start + HEADER_SIZE)
    return headers, data


def read_su_segyio(path):
    import segyio  # only needed for the second opinion

    with open(path, "rb") as fp:
        blob = fp.read()
    headers = []
    with segyio.su.open(path, endian="little", ignore_geometry=True) as f:
        ns = len(f.samples)
        tracelen = HEADER_SIZE + 4 * ns
        data = np.array([np.asarray(f.trace[k], dtype=np.float32) for k in range(f.tracecount)],
                        dtype=np.float32).reshape(f.tracecount, ns)
        for k in range(f.tracecount):
            h = f.header[k]
            # Keyed by the SU names, for comparison with read_su.
            hdr = {name: int(h[getattr(segyio.su, name)])
                   for name, _, code in HEADER_FIELDS
                   if code != "f" and hasattr(segyio.su, name)}
            for name in ("ns", "dt"):  # segyio decodes these words as signed
                if name in hdr:
                    hdr[name] &= 0xFFFF
            start = k * tracelen
            d1, f1, d2, f2 = struct.unpack_from("<4f", blob, start + 180)
            hdr.update({"d1": d1, "f1": f1, "d2": d2, "f2": f2})
            headers.append(hdr)
    return headers, data


def write_su(path, headers, data, endian="<"):
    data = np.asarray(data, dtype=np.float32)
    if data.ndim != 2 or data.shape[0] != len(headers):
        raise ValueError("data must be (ntr, ns) with one header per trace")
    ns = data.shape[1]
    dtype = np.dtype(endian + "f4")
    with open(path, "wb") as fp:
        for hdr, trace in zip(headers, data):
            fields = dict(hdr)
            fields["ns"] = ns
            fp.write(encode_header(fields, endian))
            fp.write(trace.astype(dtype).tobytes())


def _main(argv):
    args = list(argv[1:])
    want_samples = "--samples" in args
    use_segyio = "--segyio" in args
    args = [a for a in args if a not in ("--samples", "--segyio")]
    trace = None
    if "--trace" in args:
        i = args.index("--trace")
        try:
            trace = int(args[i + 1])
        except (IndexError, ValueError):
            sys.stderr.write("su_reader: --trace needs a trace number\n")
            return 1
        del args[i:i + 2]
    if len(args) != 1:
        sys.stderr.write("usage: su_reader.py FILE [--samples] [--segyio] [--trace K]\n")
        return 1
    path = args[0]
    try:
        headers, data = read_su_segyio(path) if use_segyio else read_su(path)
    except (OSError, SUFormatError, RuntimeError) as exc:
        sys.stderr.write("su_reader: %s: %s\n" % (path, exc))
        return 1
    ntr = len(headers)
    ns = data.shape[1] if data.ndim == 2 else 0
    if trace is not None:
        if not 0 <= trace < ntr:
            sys.stderr.write("su_reader: %s: no trace %d (file has %d)\n" % (path, trace, ntr))
            return 1
        headers = [headers[trace]]
        data = data[trace:trace + 1]
    out = {"ntr": ntr, "ns": ns, "headers": headers}
    if want_samples:
        out["samples"] = [[float(v) for v in row] for row in data]
    json.dump(out, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv))
