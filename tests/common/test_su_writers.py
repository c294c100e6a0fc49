#!/usr/bin/python3
"""The SU panel writers checked by the independent reader.

Usage: test_su_writers.py SU_PANELS_PROGRAM TOOLS_DIR
Runs the helper that writes a fixed set of panels, then reads every file back
with su_reader (and segyio where it can open the file) and compares headers
and samples exactly.
"""

import math
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else None
sys.path.insert(0, sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "tools"))
import su_reader  # noqa: E402

ZERO_FIELDS = [name for name, _, _ in su_reader.HEADER_FIELDS]


def dt_word(d1):
    """Microseconds from a single-precision product, rounded half away from zero; an interval
    that does not fit the unsigned 16-bit word is written as 0."""
    with np.errstate(over="ignore"):
        us = float(np.float32(d1) * np.float32(1.0e6))
    if not math.isfinite(us):
        return 0
    r = math.trunc(us + 0.5) if us > 0 else math.trunc(us - 0.5)
    return r if 0 <= r <= 0xFFFF else 0


class SUWriters(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        run = subprocess.run([PROGRAM, cls.dir], capture_output=True, text=True, timeout=60)
        cls.stderr = run.stderr
        if run.returncode != 0:
            raise AssertionError("su_panels failed (%d): %s" % (run.returncode, run.stderr))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def check_panel_headers(self, headers, ns, n2, d1, f1, d2, f2):
        self.assertEqual(len(headers), n2)
        for j, h in enumerate(headers):
            expect = dict.fromkeys(ZERO_FIELDS, 0)
            expect.update(tracl=j + 1, fldr=1, trwf=n2, ns=ns, dt=dt_word(d1),
                          d1=float(np.float32(d1)), f1=float(np.float32(f1)),
                          d2=float(np.float32(d2)), f2=float(np.float32(f2)))
            got = {k: h[k] for k in ZERO_FIELDS}
            self.assertEqual(got, expect, "trace %d" % j)
            self.assertEqual(h["unass"], [0] * 14)

    def test_basic_panel(self):
        headers, data = su_reader.read_su(self.path("basic.su"))
        self.check_panel_headers(headers, 5, 4, 0.004, 0.5, 12.5, -100.0)
        self.assertEqual(headers[0]["dt"], 4000)
        np.testing.assert_array_equal(data, np.arange(20, dtype=np.float32).reshape(4, 5))
        self.assertEqual(os.path.getsize(self.path("basic.su")), 4 * (240 + 4 * 5))

    def test_segyio_agrees(self):
        for name in ("basic.su", "dt01.su", "srcnwav.su"):
            h1, d1 = su_reader.read_su(self.path(name))
            h2, d2 = su_reader.read_su_segyio(self.path(name))
            np.testing.assert_array_equal(d1, d2)
            for a, b in zip(h1, h2):
                for key, value in b.items():
                    self.assertEqual(a[key], value, "%s: %s" % (name, key))

    def test_dt_word(self):
        headers, _ = su_reader.read_su(self.path("dt01.su"))
        # 100000 us does not fit: 0, not the wrapped 34464 that readers took for 34.464 ms
        self.assertEqual(headers[0]["dt"], 0)
        self.assertEqual(headers[0]["d1"], float(np.float32(0.1)))
        d1s = [1.0e6, -0.004, 2.5e-6, 1.0e-7, 65.536, 3.0e38, 0.065535, 0.0655355]
        expected = [dt_word(d) for d in d1s]
        self.assertEqual(expected[2], 3)  # 2.5 rounds away from zero
        self.assertEqual(expected[6:], [65535, 0])  # the last interval that fits, and half a microsecond more
        for k, d1 in enumerate(d1s):
            headers, _ = su_reader.read_su(self.path("dt_%d.su" % k))
            self.assertEqual(headers[0]["dt"], expected[k], "d1=%g" % d1)
            self.assertEqual(headers[0]["d1"], float(np.float32(d1)))
        # Several panels did not fit; the user is told once, and where the interval is kept.
        self.assertEqual(self.stderr.count("does not fit the 16-bit dt word"), 1, self.stderr)
        self.assertIn("dt is written as 0 and d1 carries the interval", self.stderr)

    def test_long_traces_are_cut_to_65535(self):
        headers, data = su_reader.read_su(self.path("wide.su"))
        self.check_panel_headers(headers, 65535, 3, 0.001, 0.0, 1.0, 0.0)
        for j in range(3):  # trace j still starts at sample j*65536 of the panel
            np.testing.assert_array_equal(data[j], np.arange(j * 65536, j * 65536 + 65535, dtype=np.float32))
        warning = "Output file %s: number of samples is truncated from 65536 to USHRT_MAX." % self.path("wide.su")
        self.assertEqual(self.stderr.count(warning), 1, self.stderr)
        self.assertIn("Warning in ", self.stderr)

    def test_no_traces_gives_an_empty_file(self):
        self.assertEqual(os.path.getsize(self.path("empty.su")), 0)

    def test_signature_rows_padded_and_capped(self):
        headers, data = su_reader.read_su(self.path("srcnwav.su"))
        self.check_panel_headers(headers, 6, 3, 0.002, 0.25, 5.0, 10.0)
        expect = np.zeros((3, 6), dtype=np.float32)
        expect[0, :2] = [0, 1]                     # 2 samples, then zeros
        expect[1, :6] = np.arange(9, 15)           # exactly n1
        expect[2, :6] = np.arange(18, 24)          # 9 asked, at most n1 copied
        np.testing.assert_array_equal(data, expect)


if __name__ == "__main__":
    if not PROGRAM:
        sys.stderr.write(__doc__)
        sys.exit(1)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
