"""Bad input ends ondulis with a sentence on standard error and exit status 1, before any
result is written; awkward but valid geometries run."""
import os
import shutil
import struct
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402
import su_reader  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")

X = np.arange(-100, 101, 10.0)   # 21 traces
NT = 128
DT = 0.004


def write_inputs(d, x=X, xs=None, grid=None, dt_tinv=DT, nt=NT):
    grid = x if grid is None else grid
    sv = fm.Survey(grid, dt=dt_tinv, nt=nt)
    fm.write_focal(os.path.join(d, "tinv.su"), sv.direct(0.0, 80.0)[None], grid, [(0.0, 80.0)], dt_tinv)
    sv = fm.Survey(x, dt=DT, nt=nt)
    R, xs = sv.reflection([(150.0, 0.5)], xs=xs)
    fm.write_shots(os.path.join(d, "shot.su"), R, xs, x, DT)


def truncate(d):
    p = os.path.join(d, "shot.su")
    with open(p, "rb+") as f:
        f.truncate(os.path.getsize(p) - 100)


def zero_ns(d):
    p = os.path.join(d, "shot.su")
    with open(p, "rb+") as f:
        f.seek(114)
        f.write(struct.pack("<H", 0))


def other_ns(d):
    p = os.path.join(d, "shot.su")
    with open(p, "rb+") as f:
        f.seek(240 + 4 * NT + 114)   # second trace
        f.write(struct.pack("<H", NT - 1))


def stub(d):
    with open(os.path.join(d, "shot.su"), "wb") as f:
        f.write(b"\0" * 100)


def flat_grid(d):
    h, data = su_reader.read_su(os.path.join(d, "tinv.su"))
    for x in h:
        x["gx"] = 0
        x["d2"] = 0.0
    su_reader.write_su(os.path.join(d, "tinv.su"), h, data)


BASE = ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=g.su", "niter=2"]

CASES = [  # name, arguments (None: no arguments at all), change of the inputs, words of the message
    ("no inputs", None, None, "cannot be both input pipe"),
    ("no shots", ["file_tinv=tinv.su", "file_green=g.su"], None, "file_shot"),
    ("missing file", ["file_tinv=tinv.su", "file_shot=nothere.su", "file_green=g.su"], None,
     "nothere.su does not exist or cannot be opened"),
    ("negative pad", BASE + ["pad=-1"], None, "pad=-1"),
    ("fmin above fmax", BASE + ["fmin=50", "fmax=40"], None, "band is empty"),
    ("band without a bin", BASE + ["fmax=0.5"], None, "holds no frequency bin"),
    ("zero dt", BASE + ["dt=0"], None, "dt=0: the sample interval must be positive"),
    ("negative dt", BASE + ["dt=-0.004"], None, "must be positive"),
    ("grid without spacing", BASE, flat_grid, "spacing of the operator grid"),
    ("taper longer than the grid", BASE + ["tap=1", "ntap=11"], None, "2*ntap <= 21"),
    ("taper longer than a shot", BASE + ["tap=2", "ntap=11"], None, "2*ntap <= 21"),
    ("window wider than the grid", BASE + ["ixa=10", "ixb=11"], None, "22 traces per focal point"),
    ("transform too long for ns", BASE + ["pad=70000"], None, "16-bit ns"),
    ("no shot on the grid", BASE, lambda d: write_inputs(d, xs=X + 5000.0), "no shot of file_shot"),
    ("more shots than grid traces", BASE, lambda d: write_inputs(d, grid=X[:10]), "nxs >= nshots"),
    ("sample intervals differ", BASE, lambda d: write_inputs(d, dt_tinv=0.002),
     "of file_shot shot.su (0.004 s) and of file_tinv tinv.su (0.002 s) differ"),
    ("truncated file", BASE, truncate, "truncated or malformed"),
    ("ns of zero", BASE, zero_ns, "ns = 0"),
    ("trace of another length", BASE, other_ns, "trace 2 has ns = 127"),
    ("file shorter than a header", BASE, stub, "less than one 240-byte"),
    ("negative nb", BASE + ["nb=-1"], None, "nb=-1"),
    ("scale of zero", BASE + ["nb=1", "bstart=0"], None, "is 0"),
    ("scan through zero", BASE + ["nb=3", "bstart=-1", "bend=1"], None, "is 0"),
    ("long wavelet type", BASE + ["w=abcdefghijkl"], None, "at most 11 characters"),
]


class Refusals(unittest.TestCase):
    def test_table(self):
        for name, args, change, words in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                write_inputs(d)
                if change:
                    change(d)
                p = fm.run(ONDULIS, args or [], d, check=False)
                err = p.stderr.decode()
                self.assertEqual(p.returncode, 1, err)
                self.assertIn(words, err)
                self.assertIn("Error in", err)
                self.assertEqual(p.stdout, b"")
                self.assertFalse(os.path.exists(os.path.join(d, "g.su")), "a result was written")


class WriteFailures(unittest.TestCase):
    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_full_device_ends_the_run_and_is_left_alone(self):
        with tempfile.TemporaryDirectory() as d:
            write_inputs(d)
            for args in (["file_green=/dev/full"], ["file_green=g.su", "file_f1min=/dev/full"]):
                with self.subTest(args=args):
                    p = fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "niter=2"] + args, d,
                               check=False)
                    self.assertEqual(p.returncode, 1)
                    self.assertIn("error on writing output file /dev/full", p.stderr.decode())
                    self.assertTrue(os.path.exists("/dev/full"))
                    self.assertFalse(os.path.exists(os.path.join(d, "g.su")), "a partial result was kept")


class AwkwardGeometries(unittest.TestCase):
    def run_ok(self, d, extra=()):
        p = fm.run(ONDULIS, BASE + ["verbose=1"] + list(extra), d)
        h, g = su_reader.read_su(os.path.join(d, "g.su"))
        self.assertTrue(np.all(np.isfinite(g)))
        return p.stderr.decode(), h, g

    def test_shots_of_one_trace(self):
        # zero-offset data: one receiver at every source
        with tempfile.TemporaryDirectory() as d:
            write_inputs(d)
            sv = fm.Survey(X, nt=NT)
            R, _ = sv.reflection([(150.0, 0.5)])
            hdrs, data = [], []
            for s, x in enumerate(X):
                hdrs.append(fm.header(fldr=s + 1, sx=int(x * 1000), gx=int(x * 1000), dt=4000, d1=DT))
                data.append(R[s, s])
            su_reader.write_su(os.path.join(d, "shot.su"), hdrs, np.array(data))
            err, h, g = self.run_ok(d)
            self.assertIn("number of receiver/shot        = 1", err)
            self.assertEqual(len(h), len(X))
            self.assertGreater(np.abs(g).max(), 0)

    def test_grid_of_one_trace(self):
        with tempfile.TemporaryDirectory() as d:
            write_inputs(d, x=np.array([0.0]))
            err, h, g = self.run_ok(d)
            self.assertEqual(g.shape, (1, NT))
            self.assertGreater(np.abs(g).max(), 0)

    def test_half_a_metre_beyond_the_grid_leaves_the_shot_out(self):
        # on a 10 m grid a receiver 0.4 m past the last trace still maps onto it; 0.5 m is
        # outside the model
        for beyond, used in ((0.4, 3), (0.5, 2)):
            with self.subTest(beyond=beyond), tempfile.TemporaryDirectory() as d:
                grid = np.arange(0.0, 101.0, 10.0)
                sv = fm.Survey(grid, nt=NT)
                fm.write_focal(os.path.join(d, "tinv.su"), sv.direct(50.0, 40.0)[None], grid, [(50.0, 40.0)], DT)
                hdrs, data = [], []
                for s, x0 in enumerate([40.0, 50.0, 60.0]):
                    for x in grid + (beyond if s == 2 else 0.0):
                        hdrs.append(fm.header(fldr=s + 1, sx=int(round(x0 * 1000)), gx=int(round(x * 1000)),
                                              dt=4000, d1=DT, d2=10.0))
                        data.append(np.zeros(NT, np.float32))
                        data[-1][10] = 1.0
                su_reader.write_su(os.path.join(d, "shot.su"), hdrs, np.array(data))
                err, h, g = self.run_ok(d)
                self.assertIn("npossyn=%d" % used, err)
                self.assertEqual("shot gather 2 (source x = 60.00 m" in err, used == 2)
                self.assertEqual(len(h), used)

    def test_receiver_beyond_the_grid_leaves_that_shot_out(self):
        # grid of 0.5 m; the last shot's last receiver lies 0.4 m past the grid's end: within
        # half a metre, but on grid trace nxs, one past the last
        with tempfile.TemporaryDirectory() as d:
            grid = np.arange(0.0, 10.01, 0.5)
            sv = fm.Survey(grid, nt=NT)
            fm.write_focal(os.path.join(d, "tinv.su"), sv.direct(5.0, 20.0)[None], grid, [(5.0, 20.0)], DT)
            xs = np.array([4.0, 5.0, 6.0])
            hdrs, data = [], []
            for s, x0 in enumerate(xs):
                rcv = np.arange(0.0, 10.01, 0.5) + (0.4 if s == 2 else 0.0)
                for x in rcv:
                    hdrs.append(fm.header(fldr=s + 1, sx=int(round(x0 * 1000)), gx=int(round(x * 1000)),
                                          dt=4000, d1=DT, d2=0.5))
                    data.append(np.zeros(NT, np.float32))
                    data[-1][10] = 1.0
            su_reader.write_su(os.path.join(d, "shot.su"), hdrs, np.array(data))
            err, h, g = self.run_ok(d)
            self.assertIn("shot gather 2 (source x = 6.00 m, receivers 0.40 to 10.40 m) lies outside", err)
            self.assertIn("2 of 3 shots used", err)
            self.assertEqual(len(h), 2)
            self.assertGreater(np.abs(g).max(), 0)

class OffGridGather(unittest.TestCase):
    """A gather that lies off the operator grid is left out on its own: every later gather is
    used, and the run gives what the same survey without that gather gives."""

    OUTPUTS = ["green", "gmin", "gplus", "f2", "pmin", "f1plus", "f1min"]

    def run_survey(self, d, shot, tag, threads):
        args = ["file_tinv=tinv.su", "file_shot=" + shot, "niter=3", "file_iter=%s_it.su" % tag]
        args += ["file_%s=%s_%s.su" % (k, tag, k) for k in self.OUTPUTS]
        return fm.run(ONDULIS, args, d, env={"OMP_NUM_THREADS": str(threads)}).stderr.decode()

    def test_a_gather_in_the_middle_is_skipped_alone(self):
        with tempfile.TemporaryDirectory() as d:
            write_inputs(d)
            h, data = su_reader.read_su(os.path.join(d, "shot.su"))
            bad = 6
            keep = [k for k, x in enumerate(h) if x["fldr"] != bad + 1]
            su_reader.write_su(os.path.join(d, "without.su"), [h[k] for k in keep], data[keep])
            for x in h:
                if x["fldr"] == bad + 1:   # 5 km along the line, far off the grid
                    x["sx"] += 5000000
                    x["gx"] += 5000000
            su_reader.write_su(os.path.join(d, "offgrid.su"), h, data)

            err = self.run_survey(d, "offgrid.su", "a", 1)
            self.run_survey(d, "without.su", "b", 3)
            self.assertIn("shot gather %d (source x = %.2f m" % (bad, X[bad] + 5000.0), err)
            self.assertIn("20 of 21 shots used", err)
            names = ["%s.su" % k for k in self.OUTPUTS] + ["it_%03d.su" % i for i in (1, 2, 3)]
            for name in names:
                with open(os.path.join(d, "a_" + name), "rb") as fa, open(os.path.join(d, "b_" + name), "rb") as fb:
                    self.assertEqual(fa.read(), fb.read(), name)
            hg, g = su_reader.read_su(os.path.join(d, "a_green.su"))
            self.assertEqual(len(hg), 20)
            # the gathers after the one left out took part: none of their traces is empty
            self.assertTrue(np.all(np.abs(g[bad:]).max(axis=1) > 0))


if __name__ == "__main__":
    unittest.main()
