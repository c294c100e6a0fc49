"""Bad input ends ondulis with a sentence on standard error and exit status 1, before any
result is written; awkward but valid geometries run."""
import os
import shutil
import struct
import subprocess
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


def set_sample(name, trace, sample, value):
    """Sample `sample` of trace `trace` (both from 0) of a file of NT-sample traces."""
    def change(d):
        with open(os.path.join(d, name), "rb+") as f:
            f.seek(trace * (240 + 4 * NT) + 240 + 4 * sample)
            f.write(struct.pack("<f", value))
    return change


def set_header(name, offset, fmt, value):
    def change(d):
        with open(os.path.join(d, name), "rb+") as f:
            f.seek(offset)
            f.write(struct.pack(fmt, value))
    return change


def scale_shots(factor):
    def change(d):
        h, data = su_reader.read_su(os.path.join(d, "shot.su"))
        su_reader.write_su(os.path.join(d, "shot.su"), h, (data * np.float32(factor)).astype(np.float32))
    return change


def ray_inputs(d1=10.0, amp=1.0, wav=0.0):
    """A ray-time file of the one focal point (receiver k at -100 + k*d1), an amplitude file
    holding amp and a wavelet file whose first sample is wav."""
    def change(d):
        t = np.sqrt(X ** 2 + 80.0 ** 2) / 2000.0
        su_reader.write_su(os.path.join(d, "ray.su"), [{"sdepth": 80, "d1": d1, "f1": -100.0}], t[None].astype(np.float32))
        su_reader.write_su(os.path.join(d, "amp.su"), [{"d1": 10.0, "f1": -100.0}], np.full((1, len(X)), amp, np.float32))
        w = np.zeros((1, 32), np.float32)
        w[0, 0], w[0, 5] = wav, 1.0
        su_reader.write_su(os.path.join(d, "wav.su"), [{"dt": 4000, "d1": DT}], w)
    return change


BASE = ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=g.su", "niter=2"]
RAYS = BASE + ["file_ray=ray.su", "wav=1"]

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
    ("negative iterations", BASE + ["niter=-3"], None, "niter=-3: at least one iteration"),
    # samples and axes that are not numbers, refused where they are read
    ("NaN in the direct arrival", BASE, set_sample("tinv.su", 3, 7, float("nan")),
     "tinv.su: sample 8 of trace 4 is nan"),
    ("infinity in R", BASE, set_sample("shot.su", 30, 0, float("-inf")), "shot.su: sample 1 of trace 31 is -inf"),
    ("gain beyond single precision", BASE + ["Q=1e-30", "f0=10"], None,
     "the gains tsq=0, Q=1e-30, f0=10 make sample 2 of trace 1 inf"),
    ("negative power of time", BASE + ["tsq=-1"], None, "make sample 1 of trace 1"),
    ("R too large for the transform", BASE, lambda d: [set_sample("shot.su", 2, k, 3e38)(d) for k in (4, 9)],
     "the transform of trace 3 is not a finite number: its samples (up to 3e+38 at sample 5)"),
    ("R that overflows the iteration", BASE + ["niter=4", "file_f1plus=f1.su"], scale_shots(1e25),
     "R times the operator is not a finite number"),
    ("NaN origin of the focal file", BASE, set_header("tinv.su", 192, "<f", float("nan")),
     "tinv.su: the f2 of the first trace header is nan"),
    ("infinite first time of R", BASE, lambda d: [set_header("shot.su", 116, "<H", 0)(d),
                                                  set_header("shot.su", 184, "<f", float("inf"))(d)],
     "shot.su: the f1 of the first trace header is inf"),
    ("NaN receiver step of the ray times", RAYS, ray_inputs(d1=float("nan")), "file_ray ray.su: the d1 of trace 1 is nan"),
    ("ray-time receivers beyond any number", RAYS, ray_inputs(d1=3e38), "receiver 3 of trace 1 lies at f1 + 2*d1"),
    ("zero amplitude", RAYS + ["file_amp=amp.su"], ray_inputs(amp=0.0), "file_amp amp.su: sample 1 of trace 1 is 0"),
    ("NaN in the wavelet", RAYS + ["file_wav=wav.su"], ray_inputs(wav=float("nan")), "wav.su: sample 1 of trace 1 is nan"),
    # two results in one file, however the name is spelt
    ("one file under two spellings", BASE + ["file_gplus=./g.su"], None, "file_green=g.su and file_gplus=./g.su are the same file"),
    ("an iteration file on a result", BASE + ["file_iter=it.su", "file_f1min=it_002.su"], None,
     "file_f1min and file_iter both name the output file it_002.su"),
    ("output named as a directory", BASE + ["file_pmin=."], None, "file_pmin output . is a directory"),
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

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_failures_found_at_the_last_flush_and_at_the_close(self):
        # Five traces of 64 samples fit in the stream's buffer: every write succeeds and
        # the full device shows only when the last bytes go out, for the results at the
        # end of the writing and for an iteration file at its close. The 21 traces of
        # write_inputs do not fit: there a write itself fails.
        def small(d):
            grid = np.arange(-20, 21, 10.0)
            sv = fm.Survey(grid, dt=0.0004, nt=64, c=1500.0, fp=200.0)
            fm.write_focal(os.path.join(d, "tinv.su"), sv.direct(0.0, 30.0)[None], grid, [(0.0, 30.0)], sv.dt)
            R, xs = sv.reflection([(60.0, 0.5)])
            fm.write_shots(os.path.join(d, "shot.su"), R, xs, grid, sv.dt)

        full = "No space left on device"
        cases = [  # name, inputs, arguments, standard output to /dev/full, words of the message
            ("result", small, ["file_green=/dev/full", "file_f2=f2.su"], False,
             "error on writing output file /dev/full: " + full),
            ("G on standard output", small, ["file_f2=f2.su"], True,
             "error on writing output file (standard output): " + full),
            ("iteration file at its close", small, ["file_green=g.su", "file_f2=f2.su", "file_iter=it.su"], False,
             "writing output file it_001.su failed: " + full),
            ("iteration file at a write", write_inputs, ["file_green=g.su", "file_f2=f2.su", "file_iter=it.su"],
             False, "error on writing output file it_001.su: " + full),
        ]
        for name, inputs, args, to_full, words in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                inputs(d)
                os.symlink("/dev/full", os.path.join(d, "it_001.su"))
                base = ["file_tinv=tinv.su", "file_shot=shot.su", "niter=2"]
                if to_full:
                    with open("/dev/full", "wb") as out:
                        p = subprocess.run([ONDULIS] + base + args, cwd=d, stdin=subprocess.DEVNULL, stdout=out,
                                           stderr=subprocess.PIPE)
                else:
                    p = fm.run(ONDULIS, base + args, d, check=False)
                err = p.stderr.decode()
                self.assertEqual(p.returncode, 1, err)
                self.assertIn(words, err)
                self.assertIn("Error in", err)
                # no result under its own name; what was written is named as incomplete
                for f in ("g.su", "f2.su", "it_002.su"):
                    self.assertFalse(os.path.exists(os.path.join(d, f)), (name, f))
                if "iteration" not in name:
                    self.assertRegex(err, r"incomplete output f2\.su is left as f2\.su\.partial-")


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


class UnfinishedRuns(unittest.TestCase):
    """A run that does not finish leaves no file under a final name: what it wrote stays under
    a temporary name beside it."""

    OUTPUTS = ["file_green=g.su", "file_gmin=gm.su", "file_f1plus=f1p.su", "file_iter=it.su"]

    def finals(self, d):
        return sorted(n for n in os.listdir(d) if n.endswith(".su") and n not in ("tinv.su", "shot.su"))

    def test_an_iteration_that_overflows_leaves_only_temporary_files(self):
        with tempfile.TemporaryDirectory() as d:
            write_inputs(d)
            scale_shots(1e25)(d)
            p = fm.run(ONDULIS, ["file_tinv=tinv.su", "file_shot=shot.su", "niter=4"] + self.OUTPUTS, d, check=False)
            err = p.stderr.decode()
            self.assertEqual(p.returncode, 1, err)
            self.assertIn("R times the operator is not a finite number", err)
            self.assertEqual(self.finals(d), [])
            # the iteration file written before the overflow is named, under its temporary name
            left = [n for n in os.listdir(d) if n.startswith("it_001.su.partial-")]
            self.assertEqual(len(left), 1, os.listdir(d))
            self.assertIn("incomplete output it_001.su is left as %s" % left[0], err)

    def test_a_kill_at_any_moment_leaves_no_final_name(self):
        import random
        import signal
        import subprocess
        import time
        with tempfile.TemporaryDirectory() as d:
            x = np.arange(-400, 401, 10.0)
            sv = fm.Survey(x, nt=1024)
            foci = [(xf, 300.0) for xf in (-100.0, 0.0, 100.0, 200.0)]
            fm.write_focal(os.path.join(d, "tinv.su"), np.array([sv.direct(a, b) for a, b in foci]), x, foci, sv.dt)
            R, xs = sv.reflection([(400.0, 0.3)])
            fm.write_shots(os.path.join(d, "shot.su"), R, xs, x, sv.dt)
            args = [ONDULIS, "file_tinv=tinv.su", "file_shot=shot.su", "niter=12"] + self.OUTPUTS
            env = dict(os.environ, OMP_NUM_THREADS="2")
            t0 = time.monotonic()
            subprocess.run(args, cwd=d, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL)
            full = time.monotonic() - t0
            complete = self.finals(d)
            self.assertEqual(len(complete), 3 + 12)
            good = {}
            for n in complete:
                with open(os.path.join(d, n), "rb") as f:
                    good[n] = f.read()
            rng = random.Random(17)
            for trial in range(6):
                with self.subTest(trial=trial):
                    for n in os.listdir(d):
                        if n not in ("tinv.su", "shot.su"):
                            os.remove(os.path.join(d, n))
                    p = subprocess.Popen(args, cwd=d, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         stdin=subprocess.DEVNULL)
                    time.sleep(rng.uniform(0.0, full))
                    p.send_signal(signal.SIGKILL if trial % 2 else signal.SIGTERM)
                    status = p.wait(timeout=120)
                    # A run that ended before the signal has every result. A killed one has none,
                    # unless the signal landed while the finished results were being renamed.
                    finals = self.finals(d)
                    if status == 0:
                        self.assertEqual(finals, complete)
                    elif finals:
                        # caught renaming: every result was whole, under one name or the other
                        for n in complete:
                            names = [n] if n in finals else [m for m in os.listdir(d)
                                                             if m.startswith(n + ".partial-")]
                            self.assertEqual(len(names), 1, "%s, status %d" % (n, status))
                            with open(os.path.join(d, names[0]), "rb") as f:
                                self.assertEqual(f.read(), good[n], "%s, status %d" % (n, status))


class UnusedParameters(unittest.TestCase):
    def test_a_name_no_part_reads_is_reported_once_and_the_run_goes_on(self):
        with tempfile.TemporaryDirectory() as d:
            write_inputs(d)
            with open(os.path.join(d, "run.par"), "w") as f:
                f.write("nitre=5\nfile_gmin=gm.su\n")
            # dt is read only after the scan of the inputs: it is used, not misspelt
            p = fm.run(ONDULIS, BASE + ["par=run.par", "nitre=6", "dt=0.004"], d)
            err = p.stderr.decode()
            self.assertEqual(err.count("parameter nitre is not used by ondulis (misspelt?)"), 1, err)
            self.assertEqual(err.count("not used by"), 1, err)
            self.assertTrue(os.path.exists(os.path.join(d, "gm.su")))


if __name__ == "__main__":
    unittest.main()
