"""ondulis waits asleep for its threads unless its caller chose how OpenMP waits.

The OpenMP runtime shows the spin count it runs with (OMP_DISPLAY_ENV=verbose) each
time it starts, so the last one shown is the one the run used; the results must not
depend on it.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import focus_model as fm  # noqa: E402

ONDULIS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis")

DT, NT, DX = 0.004, 256, 10.0
X = np.arange(9) * DX


def ricker(t0, fp=25.0):
    t = np.arange(NT) * DT - t0
    a = (np.pi * fp * t) ** 2
    return (1 - 2 * a) * np.exp(-a)


class WaitPolicy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.d = cls.tmp.name
        R = np.array([[0.3 * ricker(0.2 + 0.01 * abs(r - s)) / DT for s in range(len(X))] for r in range(len(X))])
        fm.write_shots(os.path.join(d, "R.su"), R, X, X, DT)
        Gd = np.array([ricker(0.1 + 0.002 * abs(x - 40.0), fp=15.0) for x in X])
        fm.write_focal(os.path.join(d, "tinv.su"), Gd[None], X, [(40.0, 150.0)], DT)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_with(self, name, env):
        """(spin counts shown, in order; bytes of G; the thread affinities shown) of a run with
        OMP_* and GOMP_* set to env only."""
        e = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_"))}
        e.update(env, OMP_DISPLAY_ENV="verbose", OMP_NUM_THREADS="3")
        p = subprocess.run([ONDULIS, "file_tinv=tinv.su", "file_shot=R.su", "file_green=g_%s.su" % name,
                            "niter=3", "fmax=60"], cwd=self.d, env=e, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        err = p.stderr.decode()
        spins = re.findall(r"GOMP_SPINCOUNT = '(\d+)'", err)
        # with OMP_DISPLAY_AFFINITY, each thread of a region shows the processors it may run on
        cores = re.findall(r"level 1 thread \S+ affinity (\S+)", err)
        with open(os.path.join(self.d, "g_%s.su" % name), "rb") as f:
            return spins, f.read(), cores

    def test_the_waits_sleep_unless_the_caller_chose(self):
        cases = [
            # (name, environment, spin count the run must end with, starts shown)
            ("none", {}, "0", 2),
            ("passive", {"OMP_WAIT_POLICY": "passive"}, "0", 1),
            ("active", {"OMP_WAIT_POLICY": "active"}, None, 1),
            ("count", {"GOMP_SPINCOUNT": "1000"}, "1000", 1),
        ]
        results = {}
        for name, env, last, starts in cases:
            spins, g, _ = self.run_with(name, env)
            self.assertEqual(len(spins), starts, (name, spins))
            if last is not None:
                self.assertEqual(spins[-1], last, name)
            else:
                self.assertGreater(int(spins[-1]), 300000, name)
            results[name] = g
        self.assertGreater(len(results["none"]), 240)
        for name in results:
            self.assertEqual(results[name], results["none"], name)

    @unittest.skipIf(len(os.sched_getaffinity(0)) < 3, "needs three processors")
    def test_threads_bound_to_cores_keep_their_cores_after_the_new_start(self):
        # The runtime binds the first thread before main; the new start must not
        # inherit that one core for the whole team.
        spins, _, cores = self.run_with("bound", {"OMP_PROC_BIND": "close", "OMP_PLACES": "threads",
                                                  "OMP_DISPLAY_AFFINITY": "true"})
        self.assertEqual(spins[-1], "0")
        self.assertEqual(len(set(cores[-3:])), 3, cores)


if __name__ == "__main__":
    unittest.main()
