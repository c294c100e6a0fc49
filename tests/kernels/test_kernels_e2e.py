#!/usr/bin/python3
"""End-to-end runs of the visco-acoustic, elastic, visco-elastic, SH and scheme -1
kernels through the tremora program.

Fixtures are written with numpy through the independent SU writer of
tests/tools and read back with its reader. Usage: test_kernels_e2e.py GROUP
(ThreadCounts, SchemeMinusOne, PAndSSources)."""

import glob
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(os.path.dirname(__file__), "..", "tools")))
import su_reader as su  # noqa: E402

TREMORA = os.environ.get("TREMORA_BIN", "tremora")
DX, DT, NX, NZ = 5.0, 0.0005, 90, 70


def write_model(path, values):
    values = np.asarray(values, np.float32)
    hs = [dict(tracl=i + 1, trid=130, d1=DX, d2=DX, f1=0.0, f2=i * DX, gx=int(round(i * DX * 1000)),
               scalco=-1000) for i in range(values.shape[0])]
    su.write_su(path, hs, values)


def fixture(d):
    """A layered model under a zero-velocity air layer whose thickness varies from
    column to column (topography), and a 12 Hz Ricker signature."""
    ix = np.arange(NX)[:, None]
    iz = np.arange(NZ)[None, :]
    air = 3 + np.round(2.5 * np.sin(ix / 9.0)).astype(int)
    cp = np.where(iz < 40, 2000.0, 2600.0) + 0 * ix
    cs = np.where(iz < 40, 1150.0, 1500.0) + 0 * ix
    ro = np.where(iz < 40, 2000.0, 2300.0) + 0 * ix
    cp = np.where(iz < air, 0.0, cp)
    cs = np.where(iz < air, 0.0, cs)
    ro = np.where(iz < air, 1.2, ro)
    write_model(os.path.join(d, "cp.su"), cp)
    write_model(os.path.join(d, "cs.su"), cs)
    write_model(os.path.join(d, "ro.su"), ro)
    t = np.arange(600) * DT
    a = (np.pi * 12.0 * (t - 0.08)) ** 2
    w = ((1 - 2 * a) * np.exp(-a)).astype(np.float32)
    su.write_su(os.path.join(d, "wav.su"), [dict(tracl=1, dt=int(round(DT * 1e6)), d1=DT)], w[None, :])


def run(d, params, threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OMP_WAIT_POLICY="passive")
    return subprocess.run([TREMORA] + params, cwd=d, capture_output=True, text=True, env=env, timeout=600)


COMMON = ["file_cp=cp.su", "file_cs=cs.su", "file_den=ro.su", "file_src=wav.su", "fmax=30", "tmod=0.2",
          "dtrcv=0.001", "xrcv1=20", "xrcv2=420", "dxrcv=20", "zrcv1=30", "xsrc=225", "zsrc=60", "ntaper=20",
          "top=1", "left=4", "right=4", "bottom=4", "rec_type_vx=1", "rec_type_vz=1", "rec_type_p=1",
          "rec_type_txx=1", "rec_type_tzz=1", "rec_type_txz=1", "rec_type_pp=1", "rec_type_ss=1",
          "sinkdepth=1", "verbose=0"]

SCHEMES = {
    "viscoacoustic4": ["ischeme=2", "Qp=30"],
    "elastic4": ["ischeme=3"],
    "elastic6": ["ischeme=3", "iorder=6"],
    "viscoelastic4": ["ischeme=4", "Qp=30", "Qs=20"],
    "sh4": ["ischeme=1", "sh=1"],
    "qr": ["ischeme=-1", "qr=0.002"],
    "qr_free_top_pressure_source": ["ischeme=-1", "qr=-0.001", "src_type=1"],
}


def outputs(d):
    files = {}
    for f in sorted(glob.glob(os.path.join(d, "rec_*.su"))):
        with open(f, "rb") as fh:
            files[os.path.basename(f)] = fh.read()
    return files


def check(cond, msg):
    if not cond:
        raise AssertionError(msg)


def group_thread_counts():
    """Every scheme gives the same bytes with 1 and with several threads, over
    topography, and records a finite, non-zero wavefield."""
    for name, extra in SCHEMES.items():
        ref = None
        for threads in (1, 3, 8):
            with tempfile.TemporaryDirectory(prefix="kernels_e2e_") as d:
                fixture(d)
                r = run(d, COMMON + ["file_rcv=rec.su"] + extra, threads)
                check(r.returncode == 0, "%s with %d threads failed:\n%s" % (name, threads, r.stderr[-2000:]))
                got = outputs(d)
                check(len(got) > 0, "%s wrote no receiver file" % name)
                if ref is None:
                    ref = got
                    for f in got:
                        _, data = su.read_su(os.path.join(d, f))
                        check(np.all(np.isfinite(data)), "%s: %s holds non-finite samples" % (name, f))
                    _, vz = su.read_su(os.path.join(d, "rec_rvz.su"))
                    check(np.abs(vz).max() > 0, "%s recorded nothing in vz" % name)
                else:
                    check(sorted(got) == sorted(ref), "%s: different files with %d threads" % (name, threads))
                    for f in ref:
                        check(got[f] == ref[f], "%s: %s differs between 1 and %d threads" % (name, f, threads))
        print("%s: identical for 1, 3 and 8 threads" % name)


def group_scheme_minus_one():
    """Scheme -1: an overflowing blend stops with the engine's non-finite message
    and leaves no file of NaN; order 2 is refused; every thread prints its bounds."""
    with tempfile.TemporaryDirectory(prefix="kernels_e2e_") as d:
        fixture(d)
        r = run(d, COMMON + ["file_rcv=rec.su", "ischeme=-1", "qr=1.5", "tmod=0.4"], 2)
        check(r.returncode == 1, "an overflowing qr run must fail, got status %d" % r.returncode)
        check("NaN or Inf" in r.stderr, "no non-finite message:\n" + r.stderr[-1500:])
        for f in glob.glob(os.path.join(d, "rec_*.su")):
            _, data = su.read_su(f)
            check(np.all(np.isfinite(data)), "%s holds non-finite samples" % f)

        r = run(d, COMMON + ["file_rcv=rec.su", "ischeme=-1", "iorder=2"], 2)
        check(r.returncode == 1, "ischeme=-1 with iorder=2 must be refused, got status %d" % r.returncode)
        check("iorder" in r.stderr, "refusal does not name iorder:\n" + r.stderr[-1500:])

        r = run(d, COMMON + ["file_rcv=rec.su", "ischeme=-1", "qr=0", "tmod=0.01"], 3)
        check(r.returncode == 0, r.stderr[-1500:])
        # 90 x 70 model, order 4, taper width 20 on left, right, bottom, free top
        block = ("ioXx=2 ieXx=132\nioZx=1 ieZx=131\nioPx=1 iePx=131\nioTx=2 ieTx=132\n"
                 "ioXz=1 ieXz=91\nioZz=2 ieZz=92\nioPz=1 iePz=91\nioTz=2 ieTz=92\n")
        check(r.stderr.count(block) == 3, "expected the bound block once per thread (3):\n" + r.stderr[-3000:])
    print("scheme -1: overflow stopped, order 2 refused, bound lines per thread")


def group_p_and_s_sources():
    """In a homogeneous elastic medium (absorbing edges all round) a pressure source
    radiates almost no curl and an S-potential source almost no divergence, as
    recorded by the divergence and curl receivers, in every elastic scheme. A
    vertical force, which radiates both, sets the scale between the two records."""
    for name, extra in (("elastic4", ["ischeme=3"]), ("elastic6", ["ischeme=3", "iorder=6"]),
                        ("viscoelastic4", ["ischeme=4", "Qp=40", "Qs=30"])):
        peaks = {}
        for stype in (1, 5, 7):
            with tempfile.TemporaryDirectory(prefix="kernels_e2e_") as d:
                n = (120, 120)
                write_model(os.path.join(d, "cp.su"), np.full(n, 2000.0))
                write_model(os.path.join(d, "cs.su"), np.full(n, 1150.0))
                write_model(os.path.join(d, "ro.su"), np.full(n, 2000.0))
                t = np.arange(600) * DT
                a = (np.pi * 12.0 * (t - 0.08)) ** 2
                su.write_su(os.path.join(d, "wav.su"), [dict(tracl=1, dt=int(round(DT * 1e6)), d1=DT)],
                            ((1 - 2 * a) * np.exp(-a)).astype(np.float32)[None, :])
                params = ["file_cp=cp.su", "file_cs=cs.su", "file_den=ro.su", "file_src=wav.su", "fmax=30",
                          "tmod=0.3", "dtrcv=0.001", "xrcv1=100", "xrcv2=500", "dxrcv=50", "zrcv1=150",
                          "xsrc=300", "zsrc=350", "ntaper=40", "top=4", "left=4", "right=4", "bottom=4",
                          "src_type=%d" % stype, "rec_type_vz=0", "rec_type_p=0", "rec_type_pp=1",
                          "rec_type_ss=1", "file_rcv=rec.su", "verbose=0"] + extra
                r = run(d, params, 4)
                check(r.returncode == 0, "%s src_type=%d failed:\n%s" % (name, stype, r.stderr[-2000:]))
                _, pp = su.read_su(os.path.join(d, "rec_rpp.su"))
                _, ss = su.read_su(os.path.join(d, "rec_rss.su"))
                peaks[stype] = (np.abs(pp).max(), np.abs(ss).max())
        (pp1, ss1), (pp5, ss5), (pp7, ss7) = peaks[1], peaks[5], peaks[7]
        check(pp1 > 0 and ss5 > 0 and pp7 > 0 and ss7 > 0, "%s: a source radiates nothing: %s" % (name, peaks))
        scale = ss7 / pp7  # curl per divergence of a source that makes both
        p_curl = ss1 / pp1 / scale
        s_div = pp5 / ss5 * scale
        check(p_curl < 1e-3, "%s: the pressure source radiates relative curl %g" % (name, p_curl))
        # the S-potential pattern is a second-order curl on a fourth- or sixth-order
        # grid, so a little divergence remains
        check(s_div < 2e-2, "%s: the S source radiates relative divergence %g" % (name, s_div))
        print("%s: curl of the P source %.1e, divergence of the S source %.1e (relative to a force)" %
              (name, p_curl, s_div))


GROUPS = {"ThreadCounts": group_thread_counts, "SchemeMinusOne": group_scheme_minus_one,
          "PAndSSources": group_p_and_s_sources}

if __name__ == "__main__":
    names = sys.argv[1:] or list(GROUPS)
    for n in names:
        GROUPS[n]()
