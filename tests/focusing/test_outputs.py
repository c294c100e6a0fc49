"""Every output of ondulis read back by the independent SU reader: headers, order of the
blocks, the rotation of the focusing functions, and G on standard output."""
import os
import shutil
import subprocess
import sys
import time
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402
import su_reader  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")

NAMES = ["gmin", "gplus", "f2", "pmin", "f1plus", "f1min"]


class Headers(unittest.TestCase):
    """Two focal points, three shots, five grid traces and dt = 0.4 ms."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        grid = np.arange(-20, 21, 10.0)
        sv = fm.Survey(grid, dt=0.0004, nt=64, c=1500.0, fp=200.0)
        cls.foci = [(0.0, 30.0), (10.0, 40.0)]
        Gd = np.array([sv.direct(a, b) for a, b in cls.foci])
        R, xs = sv.reflection([(60.0, 0.5)], xs=np.array([-10.0, 0.0, 10.0]))
        fm.write_focal(os.path.join(d, "tinv.su"), Gd, grid, cls.foci, sv.dt)
        fm.write_shots(os.path.join(d, "shot.su"), R, xs, grid, sv.dt)
        args = ["file_tinv=tinv.su", "file_shot=shot.su", "niter=2", "fmax=1000"]
        args += ["file_%s=%s.su" % (k, k) for k in NAMES]
        p = fm.run(ONDULIS, args, d)
        with open(os.path.join(d, "green.su"), "wb") as fp:
            fp.write(p.stdout)
        cls.d = d

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_green_goes_to_standard_output_as_su_traces(self):
        size = os.path.getsize(os.path.join(self.d, "green.su"))
        self.assertEqual(size, 2 * 3 * (240 + 4 * 64))
        h, g = su_reader.read_su(os.path.join(self.d, "green.su"))
        self.assertEqual(g.shape, (6, 64))
        self.assertGreater(np.abs(g).max(), 0)

    def test_every_header_field(self):
        for name in ["green"] + NAMES:
            with self.subTest(file=name):
                h, _ = su_reader.read_su(os.path.join(self.d, name + ".su"))
                self.assertEqual(len(h), 6)
                f1 = -0.5 * 64 * np.float32(0.0004) if name in ("f1plus", "f1min") else 0.0
                for k, hdr in enumerate(h):
                    l, i = divmod(k, 3)
                    xf, zf = self.foci[l]
                    want = {"tracl": i + 1, "fldr": l + 1, "tracf": k + 1, "trid": 1,
                            "offset": int(round(i * 10 + (-10 - xf))), "selev": int(1000 * zf),
                            "sdepth": -int(1000 * zf), "scalel": -1000, "scalco": -1000,
                            "sx": int(1000 * xf), "gx": -10000 + 10000 * i, "ns": 64, "dt": 400,
                            "trwf": 3}
                    for f, v in want.items():
                        self.assertEqual(hdr[f], v, (name, k, f))
                    self.assertAlmostEqual(hdr["d1"], 0.0004, places=9)
                    self.assertAlmostEqual(hdr["f1"], f1, places=6)
                    self.assertAlmostEqual(hdr["d2"], 10.0, places=4)
                    self.assertAlmostEqual(hdr["f2"], -10.0, places=4)
                    named = set(want) | {"d1", "f1", "d2", "f2"}
                    for f, v in hdr.items():
                        if f not in named:
                            self.assertEqual(v, [0] * 14 if f == "unass" else 0, (name, k, f))

    def test_segyio_reads_the_same_traces(self):
        h1, d1 = su_reader.read_su(os.path.join(self.d, "gmin.su"))
        h2, d2 = su_reader.read_su_segyio(os.path.join(self.d, "gmin.su"))
        np.testing.assert_array_equal(d1, d2)
        self.assertEqual([x["tracf"] for x in h2], [x["tracf"] for x in h1])


class Names(unittest.TestCase):
    def test_f2_wins_over_its_second_name(self):
        with tempfile.TemporaryDirectory() as d:
            x = np.arange(-50, 51, 10.0)
            sv = fm.Survey(x, nt=128)
            fm.write_focal(os.path.join(d, "tinv.su"), sv.direct(0, 60)[None], x, [(0.0, 60.0)], sv.dt)
            R, xs = sv.reflection([(100.0, 0.5)])
            fm.write_shots(os.path.join(d, "shot.su"), R, xs, x, sv.dt)
            base = ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=g.su", "niter=2"]
            fm.run(ONDULIS, base + ["file_pplus=pp.su"], d)
            self.assertTrue(os.path.exists(os.path.join(d, "pp.su")))
            os.remove(os.path.join(d, "pp.su"))
            fm.run(ONDULIS, base + ["file_pplus=pp.su", "file_f2=f2.su"], d)
            self.assertFalse(os.path.exists(os.path.join(d, "pp.su")))
            self.assertEqual(len(su_reader.read_su(os.path.join(d, "f2.su"))[0]), len(x))


class SelfDocumentation(unittest.TestCase):
    @unittest.skipUnless(shutil.which("script"), "needs script(1) for a terminal")
    def test_no_parameters_on_a_terminal_pages_the_text_and_exits_1(self):
        # script gives the program a terminal as standard input; "q" ends the pager
        p = subprocess.Popen(["script", "-q", "-e", "-c", ONDULIS, "/dev/null"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        time.sleep(0.5)
        try:
            out, _ = p.communicate(b"q", timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            self.fail("the pager did not end")
        self.assertEqual(p.returncode, 1)
        text = out.decode(errors="replace")
        self.assertIn("ONDULIS - Iterative Green's function and focusing functions retrieval", text)
        self.assertIn("file_tinv= ............... direct arrival from focal point: G_d", text)


if __name__ == "__main__":
    unittest.main()
