#!/usr/bin/python3
"""Recording through the tremora program: up/down separation on physical wavefields,
snapshots and beams against the receiver traces of the same run, and identical files
for any thread count. Fixtures are written with numpy; files are read back by the
independent SU reader."""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(HERE, "..", "tools")))
import su_reader as su  # noqa: E402

TREMORA = os.environ.get("TREMORA_BIN", "tremora")
DX, DT, C, RHO = 5.0, 0.0005, 2000.0, 1000.0
T0 = 0.04  # delay of the Ricker signature


def write_model(path, values):
    values = np.asarray(values, np.float32)
    hs = [dict(tracl=i + 1, trid=130, d1=DX, d2=DX, f1=0.0, f2=i * DX, gx=int(round(i * DX * 1000)), scalco=-1000)
          for i in range(values.shape[0])]
    su.write_su(path, hs, values)


def write_ricker(path, f=25.0, ns=301):
    t = np.arange(ns) * DT
    a = (np.pi * f * (t - T0)) ** 2
    w = ((1 - 2 * a) * np.exp(-a)).astype(np.float32)
    su.write_su(path, [dict(tracl=1, dt=int(round(DT * 1e6)), d1=DT)], w[None, :])


class Run:
    def __init__(self, nx=161, nz=141, reflector=None):
        self.tmp = tempfile.TemporaryDirectory(prefix="tremora_rec_")
        self.d = self.tmp.name
        cp = np.full((nx, nz), C)
        ro = np.full((nx, nz), RHO)
        if reflector is not None:
            ro[:, int(round(reflector / DX)):] = 4 * RHO
        write_model(self.file("cp.su"), cp)
        write_model(self.file("ro.su"), ro)
        write_ricker(self.file("wav.su"))

    def file(self, name):
        return os.path.join(self.d, name)

    def __call__(self, *params, threads=2):
        env = dict(os.environ, OMP_NUM_THREADS=str(threads), OMP_WAIT_POLICY="passive")
        args = [TREMORA, "file_cp=cp.su", "file_den=ro.su", "file_src=wav.su", "ischeme=1", "dt=%g" % DT,
                "ntaper=40", "top=4", "left=4", "right=4", "bottom=4"] + list(params)
        r = subprocess.run(args, cwd=self.d, capture_output=True, text=True, env=env, timeout=600)
        if r.returncode != 0:
            raise AssertionError("tremora failed:\n" + r.stderr[-3000:])
        return r

    def read(self, name):
        return su.read_su(self.file(name))

    def close(self):
        self.tmp.cleanup()


def energy(a):
    return float(np.sum(np.asarray(a, np.float64) ** 2))


class UpDown(unittest.TestCase):
    RCV = ["xrcv1=100", "xrcv2=700", "dxrcv=10", "zrcv1=350", "zrcv2=350", "rec_type_ud=1", "rec_type_vz=1",
           "dtrcv=0.001"]

    def test_direction_of_the_direct_wave(self):
        run = Run()
        try:
            for zsrc, going, other in ((150, "_rd", "_ru"), (550, "_ru", "_rd")):
                run("xsrc=400", "zsrc=%d" % zsrc, "tmod=0.4", *self.RCV)
                _, kept = run.read("recv%s.su" % going)
                _, gone = run.read("recv%s.su" % other)
                _, p = run.read("recv_rp.su")
                with self.subTest(zsrc=zsrc):
                    self.assertGreater(energy(kept), 0.5 * energy(p))
                    self.assertLess(energy(gone), 0.02 * energy(kept))
        finally:
            run.close()

    def test_reflection_arrives_up_going_at_its_two_way_time(self):
        run = Run(reflector=500.0)
        try:
            run("xsrc=400", "zsrc=100", "tmod=0.5", "xrcv1=100", "xrcv2=700", "dxrcv=10", "zrcv1=200",
                "zrcv2=200", "rec_type_ud=1", "rec_type_vz=1", "dtrcv=0.001")
            h, up = run.read("recv_ru.su")
            _, down = run.read("recv_rd.su")
            mid = [i for i, hh in enumerate(h) if hh["gx"] == 400000][0]
            t = np.arange(up.shape[1]) * 0.001
            # zero offset: direct wave down-going at (200-100)/c, reflection up-going at
            # (400+300)/c; the 2-D wavefield's tail moves the peak a few ms late, well
            # inside a quarter period (10 ms) of the 25 Hz signature
            self.assertAlmostEqual(t[np.argmax(np.abs(up[mid]))], 0.35 + T0, delta=0.006)
            self.assertAlmostEqual(t[np.argmax(np.abs(down[mid]))], 0.05 + T0, delta=0.006)
            late = t > 0.3
            self.assertLess(energy(down[mid][late]), 0.05 * energy(up[mid][late]))
        finally:
            run.close()


class SnapshotsAndBeams(unittest.TestCase):
    def test_snapshot_and_beam_against_the_receivers_of_the_same_run(self):
        run = Run(nx=101, nz=101)
        try:
            nt = 201  # tmod 0.1 at dt 0.0005
            # receivers at every grid point of one row, sampled every step
            run("xsrc=250", "zsrc=250", "tmod=0.1", "xrcv1=100", "xrcv2=400", "dxrcv=5", "zrcv1=300",
                "zrcv2=300", "dtrcv=%g" % DT, "rec_type_vz=0", "tsnap1=0.05", "tsnap2=0.05", "dtsnap=0.01",
                "sna_type_vz=0", "sna_type_p=1", "zsnap1=300", "zsnap2=300", "xsnap1=100", "xsnap2=400",
                "beam=1")
            hr, rp = run.read("recv_rp.su")
            hs, sp = run.read("snap_sp.su")
            hb, bp = run.read("beam_bp.su")
            self.assertEqual(rp.shape, (61, nt))
            self.assertEqual(sp.shape, (61, 1))
            self.assertEqual(bp.shape, (61, 1))
            # the snapshot of interior column x is taken one column to the right of a
            # receiver at x (a documented placement of the snapshot window)
            step = 100
            np.testing.assert_array_equal(sp[:-1, 0], rp[1:, step])
            # a beam is the sum of |p| over every step, at the receiver's own node
            np.testing.assert_allclose(bp[:, 0], np.sum(np.abs(rp.astype(np.float64)), axis=1), rtol=2e-5)
            self.assertEqual([x["gx"] for x in hb], [x["gx"] for x in hr])
        finally:
            run.close()


class BeamsAreRunningSums(unittest.TestCase):
    """Receivers at every beam node, sampled every step, read the values a beam adds up:
    with both shots' traces the beam panels must be their float running sums exactly, in
    the order of the steps, whichever edges and order the kernel steps with."""

    CASES = [
        ("order 4, tapered edges", ["iorder=4"], 10),
        ("order 2", ["iorder=2"], 10),
        ("order 6", ["iorder=6"], 10),
        ("PML edges", ["iorder=4", "npml=20", "ntaper=0", "top=2", "left=2", "right=2", "bottom=2"], 10),
        ("free top, PML sides, every other column", ["iorder=4", "npml=20", "ntaper=0", "top=1", "left=2",
                                                      "right=2", "bottom=2"], 20),
    ]

    def test_beams_equal_the_running_sums_of_the_receivers_at_their_nodes(self):
        run = Run(nx=61, nz=51)
        try:
            for name, edges, dxrcv in self.CASES:
                with self.subTest(case=name):
                    run(*edges, "fmax=30", "xsrc=120", "zsrc=100", "nshot=2", "dxshot=40", "tmod=0.06", "dtrcv=%g" % DT,
                        "xrcv1=50", "xrcv2=250", "dxrcv=%g" % dxrcv, "zrcv1=100", "zrcv2=100",
                        "rec_type_vx=1", "rec_type_vz=1", "rec_type_p=1",
                        "xsnap1=50", "xsnap2=250", "dxsnap=%g" % dxrcv, "zsnap1=100", "zsnap2=100",
                        "sna_type_vx=1", "sna_type_vz=1", "sna_type_p=1", "beam=1", threads=3)
                    for rtag, btag in (("_rp", "_bp"), ("_rvx", "_bvx"), ("_rvz", "_bvz")):
                        _, rec = run.read("recv%s.su" % rtag)
                        _, beam = run.read("beam%s.su" % btag)
                        ntr = beam.shape[0] // 2
                        self.assertEqual(rec.shape[0], 2 * ntr)
                        self.assertEqual(rec.shape[1], 121)
                        acc = np.zeros(ntr, np.float32)
                        for shot in range(2):
                            for s in range(rec.shape[1]):
                                acc = acc + np.abs(rec[shot * ntr:(shot + 1) * ntr, s])
                            self.assertGreater(float(acc.min()), 0.0)
                            np.testing.assert_array_equal(beam[shot * ntr:(shot + 1) * ntr, 0], acc,
                                                          err_msg="%s panel %d" % (btag, shot))
        finally:
            run.close()


class Threads(unittest.TestCase):
    def test_identical_files_for_any_thread_count(self):
        base = ["xsrc=300", "zsrc=150", "tmod=0.15", "xrcv1=100", "xrcv2=500", "dxrcv=10", "zrcv1=300",
                "zrcv2=300", "rec_type_ud=1", "rec_type_vx=1", "dtrcv=0.001", "tsnap1=0.05",
                "tsnap2=0.1", "dtsnap=0.05", "sna_type_vx=1", "beam=1"]
        # the whole window, and a decimated window off the model's corner, whose traces
        # the threads split by the columns they step rather than by trace count
        for extra in ([], ["dxsnap=15", "dzsnap=10", "xsnap1=35", "xsnap2=580", "zsnap1=20"]):
            with self.subTest(window=extra):
                run = Run(nx=121, nz=101)
                try:
                    digests = []
                    for threads in (1, 3, 8):
                        run(*(base + extra), threads=threads)
                        names = sorted(f for f in os.listdir(run.d) if f.startswith(("recv", "snap", "beam")))
                        self.assertIn("recv_ru.su", names)
                        self.assertIn("snap_svx.su", names)
                        self.assertIn("beam_bvx.su", names)
                        digests.append({f: hashlib.sha256(open(run.file(f), "rb").read()).hexdigest()
                                        for f in names})
                    self.assertEqual(digests[0], digests[1])
                    self.assertEqual(digests[0], digests[2])
                finally:
                    run.close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
