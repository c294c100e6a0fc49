#!/usr/bin/python3
"""tremora's result files through the program: the dt word of intervals that do not fit
16 bits, every output checked before the modelling, failure messages with the system's
reason, and no file under a final name unless the run succeeded (kills at a random step,
a write failure on one file, two runs writing the same names at once, a good run).
Files are read back by the independent SU reader of tests/tools.

Usage: test_output_files.py [group ...]; TREMORA_BIN names the program."""
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(HERE, "..", "tools")))
import su_reader as su  # noqa: E402

TREMORA = os.environ.get("TREMORA_BIN", "tremora")
DX, DT = 5.0, 0.0005


def write_model(path, value, nx, nz):
    hs = [dict(tracl=i + 1, trid=130, d1=DX, d2=DX, f1=0.0, f2=i * DX) for i in range(nx)]
    su.write_su(path, hs, np.full((nx, nz), value, np.float32))


def write_ricker(path, f=25.0, t0=0.04, ns=301):
    t = np.arange(ns) * DT
    a = (np.pi * f * (t - t0)) ** 2
    su.write_su(path, [dict(tracl=1, dt=int(round(DT * 1e6)), d1=DT)],
                ((1 - 2 * a) * np.exp(-a)).astype(np.float32)[None, :])


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def partial(name):
    return ".partial-" in name


INPUTS = {"cp.su", "ro.su", "wav.su"}


class Dir:
    """A scratch directory with a homogeneous model of nx x nz points and a signature."""

    def __init__(self, nx=61, nz=61):
        self.path = tempfile.mkdtemp(prefix="tremora_out_")
        write_model(self.file("cp.su"), 2000.0, nx, nz)
        write_model(self.file("ro.su"), 1000.0, nx, nz)
        write_ricker(self.file("wav.su"))

    def file(self, name):
        return os.path.join(self.path, name)

    def args(self, *params):
        return [TREMORA, "file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "dt=%g" % DT,
                "ntaper=10"] + list(params)

    def env(self, threads=2):
        return dict(os.environ, OMP_NUM_THREADS=str(threads), OMP_WAIT_POLICY="passive")

    def run(self, *params, threads=2):
        return subprocess.run(self.args(*params), cwd=self.path, capture_output=True, text=True,
                              env=self.env(threads), stdin=subprocess.DEVNULL, timeout=600)

    def outputs(self):
        """Every name in the directory that the run left, inputs aside."""
        return sorted(set(os.listdir(self.path)) - INPUTS)

    def clear(self):
        for f in self.outputs():
            p = self.file(f)
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            else:
                os.remove(p)

    def close(self):
        shutil.rmtree(self.path, True)


# ---- dt word -------------------------------------------------------------------------------

class DtWord(unittest.TestCase):
    """An interval above 65535 us is written as dt=0 with d1 holding it, and said once;
    an interval that fits keeps the word it always had."""

    def setUp(self):
        self.d = Dir()
        self.addCleanup(self.d.close)

    def test_receiver_files(self):
        # (dtrcv, dt word): 0.1 s used to wrap to 34464, 0.07 s to 4464
        for dtrcv, word in ((0.1, 0), (0.07, 0), (0.0655, 65500), (0.004, 4000)):
            with self.subTest(dtrcv=dtrcv):
                self.d.clear()
                # two shots, a split record and the up/down files: every receiver writer
                r = self.d.run("xsrc=100", "zsrc=100", "nshot=2", "dxshot=50", "tmod=0.5", "dtrcv=%g" % dtrcv,
                               "rec_ntsam=3", "rec_type_p=1", "rec_type_ud=1", "xrcv1=50", "xrcv2=250",
                               "dxrcv=50", "zrcv1=150")
                self.assertEqual(r.returncode, 0, r.stderr[-2000:])
                files = [f for f in self.d.outputs() if f.startswith("recv_")]
                self.assertIn("recv_001_ru.su", files)
                self.assertIn("recv_002_rvz.su", files)
                interval = np.float32(round(dtrcv / DT)) * np.float32(DT)
                for f in files:
                    hdrs, _ = su.read_su(self.d.file(f))
                    self.assertEqual({h["dt"] for h in hdrs}, {word}, f)
                    self.assertEqual({h["d1"] for h in hdrs}, {interval}, f)
                    segy, _ = su.read_su_segyio(self.d.file(f))
                    self.assertEqual({h["dt"] for h in segy}, {word}, f)
                warnings = re.findall(r"receiver sample interval dtrcv .*does not fit the 16-bit dt word.*"
                                      r"dt is written as 0 and d1 carries the interval", r.stderr)
                self.assertEqual(len(warnings), 1 if word == 0 else 0, r.stderr[-2000:])

    def test_snapshots_say_where_their_interval_is(self):
        for dtsnap, word in ((0.1, 0), (0.05, 50000)):
            with self.subTest(dtsnap=dtsnap):
                self.d.clear()
                r = self.d.run("xsrc=150", "zsrc=150", "nshot=2", "dxshot=20", "tmod=0.3", "tsnap1=0.02",
                               "tsnap2=0.25", "dtsnap=%g" % dtsnap, "sna_type_p=1", "zsnap1=100", "zsnap2=200")
                self.assertEqual(r.returncode, 0, r.stderr[-2000:])
                hdrs, _ = su.read_su(self.d.file("snap_sp.su"))
                self.assertEqual({h["dt"] for h in hdrs}, {word})
                # d1 is the depth step; the time of snapshot fldr comes from ungpow and the interval
                self.assertEqual({h["d1"] for h in hdrs}, {np.float32(DX)})
                self.assertEqual({h["ungpow"] for h in hdrs}, {np.float32(40) * np.float32(DT)})
                nsnap = int(round(0.23 / dtsnap)) + 1
                self.assertEqual(sorted({h["fldr"] for h in hdrs}), list(range(1, nsnap + 1)))
                warnings = re.findall(r"snapshot interval dtsnap \(0\.1\) does not fit.*dt is written as 0 and "
                                      r"snapshot fldr is at time ungpow \+ \(fldr-1\) times that interval", r.stderr)
                self.assertEqual(len(warnings), 1 if word == 0 else 0, r.stderr[-2000:])

    def test_beams_and_position_image(self):
        r = self.d.run("xsrc=150", "zsrc=150", "tmod=0.05", "beam=1", "sna_type_p=1", "verbose=4")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        hdrs, _ = su.read_su(self.d.file("beam_bp.su"))
        self.assertEqual({h["dt"] for h in hdrs}, {500})  # the time step, as ever
        # the position image's d1 is the depth step of 5 m: no interval in microseconds
        hdrs, _ = su.read_su(self.d.file("SrcRecPositions.su"))
        self.assertEqual({h["dt"] for h in hdrs}, {0})
        self.assertEqual({h["d1"] for h in hdrs}, {np.float32(DX)})


# ---- checks before the modelling ------------------------------------------------------------

def mkdir(name):
    return lambda d: os.mkdir(d.file(name))


def protect(name):
    def change(d):
        open(d.file(name), "w").close()
        os.chmod(d.file(name), 0o444)
    return change


def protect_dir(name):
    def change(d):
        os.mkdir(d.file(name))
        os.chmod(d.file(name), 0o555)
    return change


SHOTS = ["xsrc=150", "zsrc=150", "nshot=3", "dxshot=10", "rec_type_p=1", "verbose=1"]
SPLIT = ["rec_ntsam=10", "dtrcv=0.004"]  # tmod=2 at 4 ms: 501 samples in 51 files; tmod=0.3: 76 in 8
SNAPS = ["tsnap1=0.01", "tsnap2=0.5", "dtsnap=0.01"]

# name, parameters, change of the directory, message; every row is refused before the
# first shot begins, with nothing written, not even a temporary file.
REFUSED = [
    ("receiver directory missing", ["file_rcv=nodir/r.su"], None,
     r"cannot create receiver file nodir/r_rvz\.su \(in directory nodir\): No such file or directory"),
    ("receiver name is a directory", [], mkdir("recv_rp.su"), r"receiver file recv_rp\.su is a directory"),
    ("a later numbered receiver name is a directory", SPLIT, mkdir("recv_005_rp.su"),
     r"receiver file recv_005_rp\.su is a directory"),
    ("numbered receiver files in a missing directory", SPLIT + ["file_rcv=nodir/r.su"], None,
     r"receiver file nodir/r_001_rvz\.su .*No such file or directory"),
    ("up-going file is a directory", ["rec_type_ud=1"], mkdir("recv_ru.su"),
     r"up-going receiver file recv_ru\.su is a directory"),
    ("snapshot directory missing", SNAPS + ["file_snap=nodir/s.su"], None,
     r"cannot create snapshot file nodir/s_svz\.su .*No such file or directory"),
    ("beam name of a split record is a directory", SPLIT + ["beam=1"], mkdir("beam_051_bvz.su"),
     r"beam file beam_051_bvz\.su is a directory"),
    ("position file is a directory", ["verbose=4"], mkdir("RcvPositions61.txt"),
     r"position file RcvPositions61\.txt is a directory"),
    ("signature diagnostic is a directory", ["verbose=4"], mkdir("src_nwav.su"),
     r"diagnostic file src_nwav\.su is a directory"),
]
# The same for permissions, which do not stop the superuser.
REFUSED_UNLESS_ROOT = [
    ("receiver file write-protected", [], protect("recv_rp.su"),
     r"cannot write receiver file recv_rp\.su: Permission denied"),
    ("receiver directory write-protected", ["file_rcv=ro/r.su"], protect_dir("ro"),
     r"cannot create receiver file ro/r_rvz\.su \(in directory ro\): Permission denied"),
]
# Names the run does not write are not checked (tmod=0.3).
ACCEPTED = [
    ("unnumbered name of a split record", SPLIT, mkdir("recv_rp.su")),
    ("numbered name beyond the last file", SPLIT, mkdir("recv_009_rp.su")),
    ("beam name of another file number", SPLIT + ["beam=1"], mkdir("beam_001_bvz.su")),
    ("snapshots after the modelled time", ["tsnap1=5", "tsnap2=6", "file_snap=nodir/s.su"], None),
    ("up/down files without up/down recording", [], mkdir("recv_ru.su")),
    ("position files below verbose 4", ["verbose=3"], mkdir("RcvPositions61.txt")),
]


class ChecksBeforeModelling(unittest.TestCase):
    def setUp(self):
        self.d = Dir()
        self.addCleanup(self.d.close)

    def refused(self, rows):
        for name, params, change, pattern in rows:
            with self.subTest(name):
                self.d.clear()
                if change:
                    change(self.d)
                before = self.d.outputs()
                r = self.d.run(*SHOTS, "tmod=2", *params)
                self.assertEqual(r.returncode, 1, r.stderr[-2000:])
                self.assertRegex(r.stderr, pattern)
                self.assertNotIn("Modeling source", r.stderr)  # no shot had started
                self.assertEqual(self.d.outputs(), before)  # not even a temporary file

    def test_refused_before_the_first_time_step(self):
        self.refused(REFUSED)

    @unittest.skipIf(os.geteuid() == 0, "the superuser writes write-protected files")
    def test_permissions_refused_before_the_first_time_step(self):
        self.refused(REFUSED_UNLESS_ROOT)

    def test_names_not_written_are_not_checked(self):
        for name, params, change in ACCEPTED:
            with self.subTest(name):
                self.d.clear()
                if change:
                    change(self.d)
                r = self.d.run(*SHOTS, "tmod=0.3", *params)
                self.assertEqual(r.returncode, 0, r.stderr[-2000:])
                self.assertFalse([f for f in self.d.outputs() if partial(f)])


# ---- failure messages ------------------------------------------------------------------------

def full(name):
    """The output name leads to /dev/full: its data are lost for lack of space."""
    return lambda d: os.symlink("/dev/full", d.file(name))


# name, parameters, the output on /dev/full, message (a failure at the first write of a
# trace and one when the file is flushed and closed both say why)
WRITE_FAILURES = [
    ("receiver file", ["tmod=0.05"], "recv_rp.su", r"writing a trace header to recv_rp\.su failed: No space left"),
    ("snapshot", ["tmod=0.05", "tsnap1=0.01", "tsnap2=0.02", "dtsnap=0.01"], "snap_sp.su",
     r"snap_sp\.su failed: No space left on device"),
    ("beam", ["tmod=0.05", "beam=1"], "beam_bp.su", r"beam_bp\.su failed: No space left on device"),
    ("position text", ["tmod=0.05", "verbose=4"], "SrcPositions1.txt",
     r"writing output file SrcPositions1\.txt failed: No space left on device"),
    ("position image", ["tmod=0.05", "verbose=4"], "SrcRecPositions.su",
     r"SrcRecPositions\.su failed: No space left on device"),
]


class FailureMessages(unittest.TestCase):
    """Every failed write names the file and the system's reason, and the results
    written so far stay under their temporary names, which the message names."""

    def test_write_failures(self):
        d = Dir()
        self.addCleanup(d.close)
        for name, params, target, pattern in WRITE_FAILURES:
            with self.subTest(name):
                d.clear()
                full(target)(d)
                r = d.run("xsrc=150", "zsrc=150", "rec_type_p=1", "sna_type_p=1", *params)
                self.assertEqual(r.returncode, 1, r.stderr[-2000:])
                self.assertRegex(r.stderr, pattern)
                left = re.findall(r"incomplete output (\S+) is left as (\S+)", r.stderr)
                names = d.outputs()
                for final, temp in left:
                    self.assertIn(temp, names)
                    self.assertTrue(temp.startswith(final + ".partial-"), temp)
                # nothing of the run under a final name, but the link it wrote through
                self.assertEqual([f for f in names if not partial(f)], [target])
                self.assertEqual(sorted(t for _, t in left), [f for f in names if partial(f)])


# ---- results that look complete but are not -------------------------------------------------

# Ten shots with receivers, snapshots and beams; the shots run long enough that a kill
# lands inside the shot loop.
MULTI = ["xsrc=100", "zsrc=150", "nshot=10", "dxshot=30", "tmod=0.4", "xrcv1=0", "xrcv2=600", "dxrcv=20",
         "zrcv1=50", "rec_type_p=1", "dtrcv=0.002", "tsnap1=0.1", "tsnap2=0.3", "dtsnap=0.05", "sna_type_p=1",
         "beam=1", "verbose=1"]
MULTI_FILES = ["beam_bp.su", "beam_bvz.su", "recv_rp.su", "recv_rvz.su", "snap_sp.su", "snap_svz.su"]


class ResultsOfARun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ref = Dir(nx=121, nz=121)
        r = cls.ref.run(*MULTI)
        assert r.returncode == 0, r.stderr[-2000:]
        cls.bytes = {}
        for f in cls.ref.outputs():
            with open(cls.ref.file(f), "rb") as fp:
                cls.bytes[f] = fp.read()

    @classmethod
    def tearDownClass(cls):
        cls.ref.close()

    def setUp(self):
        self.d = Dir(nx=121, nz=121)
        self.addCleanup(self.d.close)

    def test_good_run_leaves_exactly_its_files(self):
        self.assertEqual(sorted(self.bytes), MULTI_FILES)
        # stale results under the final names, one of them longer than the new one, are replaced
        # whole; names already hard-linked elsewhere are written in place, through every link
        for f in MULTI_FILES[:2]:
            with open(self.d.file(f), "wb") as fp:
                fp.write(b"\xff" * (len(self.bytes[f]) + 1000))
        os.mkdir(self.d.file("links"))
        for f in MULTI_FILES[2:4]:
            open(self.d.file(f), "w").close()
            os.link(self.d.file(f), self.d.file(os.path.join("links", f)))
        old = os.umask(0o027)
        try:
            r = self.d.run(*MULTI, threads=5)
        finally:
            os.umask(old)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual(self.d.outputs(), sorted(MULTI_FILES + ["links"]))
        for f in MULTI_FILES:
            with open(self.d.file(f), "rb") as fp:
                self.assertEqual(fp.read(), self.bytes[f], f)
        for f in MULTI_FILES[2:4]:
            self.assertEqual(digest(self.d.file(os.path.join("links", f))), digest(self.d.file(f)))
        # a new result gets the permissions a plain create would have given it
        self.assertEqual(os.stat(self.d.file("snap_sp.su")).st_mode & 0o777, 0o640)

    def kill_at_a_random_step(self, sig, rng):
        """Starts the run, waits for a random shot to begin and a random fraction of a shot
        more, then sends sig. Returns the number of shots begun before the kill."""
        p = subprocess.Popen(self.d.args(*MULTI), cwd=self.d.path, env=self.d.env(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        target = rng.randint(1, 6)
        begun = 0
        starts = []
        try:
            for line in p.stderr:
                if "Modeling source" in line:
                    begun += 1
                    starts.append(time.monotonic())
                    if begun == target + 1:
                        break
            # a fraction of this run's own last shot: on a busy machine its speed can differ
            # several times from the reference run's, and the kill must land before the end
            time.sleep(rng.uniform(0.0, starts[-1] - starts[-2]))
            p.send_signal(sig)
            p.stderr.read()
        finally:
            p.wait(timeout=60)
            p.stderr.close()
        self.assertEqual(p.returncode, -sig, "the run ended before the kill")
        return target

    def test_killed_runs_leave_no_final_name(self):
        seed = int(os.environ.get("TREMORA_KILL_SEED", time.time()))
        rng = random.Random(seed)
        shot_bytes = {f: len(b) // 10 for f, b in self.bytes.items()}
        for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGKILL, signal.SIGTERM):
            with self.subTest(signal=sig.name, seed=seed):
                self.d.clear()
                done = self.kill_at_a_random_step(sig, rng)
                left = self.d.outputs()
                self.assertEqual([f for f in left if not partial(f)], [], "seed %d" % seed)
                finals = sorted(f.split(".partial-")[0] for f in left)
                self.assertEqual(finals, MULTI_FILES)
                for f in left:
                    final = f.split(".partial-")[0]
                    with open(self.d.file(f), "rb") as fp:
                        data = fp.read()
                    # what was written is the good run's file so far; every shot that had
                    # ended before the kill is in the receiver and beam files
                    self.assertEqual(data, self.bytes[final][:len(data)], f)
                    if not final.startswith("snap"):
                        self.assertGreaterEqual(len(data), done * shot_bytes[final], f)

    def test_one_failed_file_leaves_no_result(self):
        full("recv_rvz.su")(self.d)
        r = self.d.run(*MULTI)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, r"recv_rvz\.su failed: No space left on device")
        names = self.d.outputs()
        self.assertEqual([f for f in names if not partial(f)], ["recv_rvz.su"])
        for final, temp in re.findall(r"incomplete output (\S+) is left as (\S+)", r.stderr):
            self.assertIn(temp, names)
            with open(self.d.file(temp), "rb") as fp:
                data = fp.read()
            self.assertEqual(data, self.bytes[final][:len(data)], temp)

    def test_concurrent_runs_leave_whole_files_of_one_run(self):
        # the second run's shots stand elsewhere, so every file tells which run wrote it
        other = [a for a in MULTI if not a.startswith("xsrc=")] + ["xsrc=110"]
        mine = {}
        self.d.clear()
        r = self.d.run(*other)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        for f in MULTI_FILES:
            mine[f] = digest(self.d.file(f))
            self.assertNotEqual(mine[f], hashlib.sha256(self.bytes[f]).hexdigest(), f)
        theirs = {f: hashlib.sha256(b).hexdigest() for f, b in self.bytes.items()}
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                self.d.clear()
                runs = [subprocess.Popen(self.d.args(*params), cwd=self.d.path, env=self.d.env(),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
                        for params in ((MULTI, other) if attempt % 2 == 0 else (other, MULTI))]
                self.assertEqual([p.wait(timeout=600) for p in runs], [0, 0])
                self.assertEqual(self.d.outputs(), MULTI_FILES)
                for f in MULTI_FILES:
                    self.assertIn(digest(self.d.file(f)), (mine[f], theirs[f]), f)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
