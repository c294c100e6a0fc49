#!/usr/bin/python3
"""Whole runs of tremora and ondulis, timed from outside, for bench/run_bench.sh.

Prints one JSON object per measurement on standard output (one line each):
  {"kind": "tremora_step", "threads": T, "n": N, "seconds_per_step": s, ...}
  {"kind": "tremora_memory", "peak_bytes": b, "array_bytes": a, ...}
  {"kind": "ondulis_run", "nfoc": F, "threads": T, "seconds": s, "peak_bytes": b, "array_bytes": a}

tremora's time per step is the difference of two runs that differ only in their
number of steps, divided by the difference of steps, so reading the model,
allocating and writing the beams (once per run) drop out and what is left is the
step with its recording. Every figure is the best of --repeat runs.

With --engine-bench, every pair of tremora runs is followed by the engine
benchmark's bare acoustic4 step (mean of its chunks) at the same size and thread
count, and the pair with the best ratio is reported with "bare_seconds_per_step".

Usage: whole_runs.py --tremora P --ondulis P --layered-model P --work DIR
                     [--engine-bench P] [--threads 1,8,15] [--repeat 3] [--only tremora|ondulis]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))
from su_reader import HEADER_FIELDS, HEADER_SIZE  # noqa: E402

TIME = "/usr/bin/time"


def fail(msg):
    print("whole_runs: " + msg, file=sys.stderr)
    sys.exit(1)


def header_dtype():
    codes = {"i": "<i4", "h": "<i2", "H": "<u2", "f": "<f4"}
    names, formats, offsets = [], [], []
    for name, off, code in HEADER_FIELDS:
        names.append(name)
        formats.append(codes[code])
        offsets.append(off)
    return np.dtype({"names": names, "formats": formats, "offsets": offsets, "itemsize": HEADER_SIZE})


def write_gathers(path, sx_m, gx_m, selev_m, data, dt):
    """One gather per row of sx_m: traces at gx_m (metres), samples data[g, i, :]."""
    ng, ntr, ns = data.shape
    hdt = header_dtype()
    rec = np.zeros(ng * ntr, dtype=np.dtype([("h", hdt), ("d", "<f4", (ns,))]))
    h = rec["h"]
    g = np.repeat(np.arange(ng), ntr)
    i = np.tile(np.arange(ntr), ng)
    h["tracl"] = i + 1
    h["tracf"] = i + 1
    h["fldr"] = g + 1
    h["trid"] = 1
    h["scalco"] = -1000
    h["scalel"] = -1000
    h["sx"] = np.round(1000 * sx_m[g]).astype(np.int32)
    h["gx"] = np.round(1000 * gx_m[i]).astype(np.int32)
    h["offset"] = np.round(gx_m[i] - sx_m[g]).astype(np.int32)
    h["selev"] = int(round(1000 * selev_m))
    h["ns"] = ns
    h["dt"] = int(round(dt * 1e6))
    h["d1"] = dt
    h["trwf"] = ntr
    rec["d"] = data.reshape(ng * ntr, ns)
    rec.tofile(path)


def timed(cmd, threads, cwd, log):
    """Runs cmd with OMP_NUM_THREADS=threads; returns (wall seconds, peak RSS bytes)."""
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OMP_PROC_BIND="close", OMP_PLACES="cores")
    full = [TIME, "-f", "@@ %e %M"] + cmd
    t0 = time.perf_counter()
    with open(log, "w") as out:
        r = subprocess.run(full, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    text = open(log).read()
    if r.returncode != 0:
        fail("%s failed (status %d), log %s:\n%s" % (cmd[0], r.returncode, log, text[-2000:]))
    m = re.findall(r"^@@ ([0-9.]+) ([0-9]+)$", text, re.M)
    if not m:
        fail("no timing line from %s in %s" % (TIME, log))
    return wall, int(m[-1][1]) * 1024


def tremora_case(args, work):
    n, dx, c, rho = 1000, 5.0, 2000.0, 1800.0
    d = os.path.join(work, "tremora")
    os.makedirs(d, exist_ok=True)
    subprocess.run([args.layered_model, "nx=%d" % n, "nz=%d" % n, "dx=%g" % dx, "cp=%g" % c, "ro=%g" % rho,
                    "file_cp=cp.su", "file_den=ro.su"], cwd=d, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([sys.executable, os.path.join(HERE, "..", "examples", "pipeline_tools.py"), "wavelet",
                    "--out", "wavelet.su", "--dt", "0.0005", "--ns", "401", "--t0", "0.06",
                    "--band", "0.5,3,50,70"], cwd=d, check=True, stdout=subprocess.DEVNULL)
    return d, n, dx


def tremora_cmd(n, dx, nsteps, beams=True):
    dt = 0.0005
    width = (n - 1) * dx
    # 201 receivers at the source depth, sampled every 4 steps; default edges (free top,
    # tapered sides and bottom); beams of p, vz and vx over the whole model.
    cmd = ["file_cp=cp.su", "file_den=ro.su", "file_src=wavelet.su", "ischeme=1", "iorder=4",
           "tmod=%.6f" % ((nsteps - 1) * dt), "fmax=60", "dtrcv=%g" % (4 * dt),
           "xrcv1=%g" % (width / 2 - 100 * 20), "xrcv2=%g" % (width / 2 + 100 * 20), "dxrcv=20",
           "zrcv1=20", "zrcv2=20", "xsrc=%g" % (width / 2), "zsrc=20", "file_rcv=rec.su"]
    if beams:
        cmd += ["beam=1", "sna_type_p=1", "sna_type_vz=1", "sna_type_vx=1", "file_beam=beam.su"]
    return cmd


def bare_step(engine_bench, n, threads):
    """Mean seconds per bare acoustic4 step of the engine benchmark (n^2, threads), or None."""
    if not engine_bench:
        return None
    cmd = [engine_bench, "--benchmark_filter=^acoustic4_step/n:%d/threads:%d/" % (n, threads),
           "--benchmark_format=json", "--benchmark_min_time=0.5"]
    try:
        res = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        rows = json.loads(res.stdout.decode())["benchmarks"]
        return n * n / rows[0]["point_steps_per_s_mean"]
    except (subprocess.CalledProcessError, ValueError, KeyError, IndexError, OSError):
        return None


def run_tremora(args, work, out):
    d, n, dx = tremora_case(args, work)
    short, long_ = 400, 2400
    for t in args.threads:
        # This machine's speed drifts over minutes, so every pair of runs is set beside
        # the bare kernel step measured right after it, and the best ratio is kept.
        best = None
        for rep in range(args.repeat):
            ta, _ = timed([args.tremora] + tremora_cmd(n, dx, short), t, d, os.path.join(d, "short.log"))
            tb, _ = timed([args.tremora] + tremora_cmd(n, dx, long_), t, d, os.path.join(d, "long.log"))
            step = (tb - ta) / (long_ - short)
            if step <= 0:
                # the machine slowed down during the short run: the difference says nothing
                continue
            bare = bare_step(args.engine_bench, n, t)
            key = step / bare if bare else step
            if best is None or key < best[0]:
                best = (key, step, bare)
        if best is None:
            out({"kind": "tremora_step", "n": n, "threads": t, "seconds_per_step": None, "receivers": 201,
                 "beams": 3})
            continue
        row = {"kind": "tremora_step", "n": n, "threads": t, "seconds_per_step": best[1],
               "receivers": 201, "beams": 3}
        if best[2]:
            row["bare_seconds_per_step"] = best[2]
        out(row)
    # Peak memory at 4000 x 4000: the padded grid (6 arrays for the acoustic scheme), the
    # receiver buffers of p and vz, and the three beam panels.
    n4 = 4000
    d4 = os.path.join(work, "tremora4000")
    os.makedirs(d4, exist_ok=True)
    subprocess.run([args.layered_model, "nx=%d" % n4, "nz=%d" % n4, "dx=%g" % dx, "cp=2000", "ro=1800",
                    "file_cp=cp.su", "file_den=ro.su"], cwd=d4, check=True, stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(d, "wavelet.su"), d4)
    steps = 40
    _, peak = timed([args.tremora] + tremora_cmd(n4, dx, steps) + ["verbose=1"], args.threads[-1], d4,
                    os.path.join(d4, "run.log"))
    text = open(os.path.join(d4, "run.log")).read()
    ntaper = 20
    m = re.search(r"ntaper\s*=\s*(\d+)", text)
    if m:
        ntaper = int(m.group(1))
    padded = (n4 + 4 + ntaper) * (n4 + 4 + 2 * ntaper)
    nsam = (steps - 1) // 4 + 1
    arrays = 6 * padded * 4 + 2 * 201 * nsam * 4 + 3 * n4 * n4 * 4
    out({"kind": "tremora_memory", "n": n4, "peak_bytes": peak, "array_bytes": arrays})


def ondulis_case(work, nfoc):
    """301 shots x 301 receivers x 1024 samples at 4 ms, 10 m spacing, and the direct
    arrival of nfoc focal points 500 m deep: hyperbolic events of a 2000 m/s medium, made
    small enough that the iteration converges."""
    d = os.path.join(work, "ondulis")
    os.makedirs(d, exist_ok=True)
    nsh = nrc = 301
    ns, dt, dx, c = 1024, 0.004, 10.0, 2000.0
    x = np.arange(nrc) * dx
    shot = os.path.join(d, "R.su")
    if not os.path.exists(shot):
        data = np.zeros((nsh, nrc, ns), dtype=np.float32)
        for z, a in ((300.0, 0.05), (600.0, -0.03)):
            t = np.sqrt((2 * z / c) ** 2 + ((x[None, :] - x[:, None]) / c) ** 2)
            it = np.minimum(np.round(t / dt).astype(int), ns - 1)
            s, r = np.meshgrid(np.arange(nsh), np.arange(nrc), indexing="ij")
            data[s, r, it] += a
        write_gathers(shot + ".part", x, x, 0.0, data, dt)
        os.replace(shot + ".part", shot)
    tinv = os.path.join(d, "Gd_%d.su" % nfoc)
    if not os.path.exists(tinv):
        zf = 500.0
        xf = x[nsh // 2 - nfoc // 2: nsh // 2 - nfoc // 2 + nfoc]
        data = np.zeros((nfoc, nrc, ns), dtype=np.float32)
        for f in range(nfoc):
            t = np.sqrt((zf / c) ** 2 + ((x - xf[f]) / c) ** 2)
            it = np.minimum(np.round(t / dt).astype(int), ns - 1)
            data[f, np.arange(nrc), it] = 1.0
        write_gathers(tinv + ".part", xf, x, zf, data, dt)
        os.replace(tinv + ".part", tinv)
    return d


def run_ondulis(args, work, out):
    for nfoc in (1, 64):
        d = ondulis_case(work, nfoc)
        cmd = [args.ondulis, "file_shot=R.su", "file_tinv=Gd_%d.su" % nfoc, "file_green=G.su",
               "file_f1plus=f1plus.su", "file_f1min=f1min.su", "niter=10", "fmin=0", "fmax=73.1",
               "verbose=1"]
        for t in args.threads:
            best, peak = None, 0
            for rep in range(args.repeat):
                wall, p = timed(cmd, t, d, os.path.join(d, "run_%d_%d.log" % (nfoc, t)))
                best = wall if best is None else min(best, wall)
                peak = max(peak, p)
            text = open(os.path.join(d, "run_%d_%d.log" % (nfoc, t))).read()
            m = re.search(r"nw\s*=\s*(\d+)", text)
            nw = int(m.group(1)) if m else 300
            nwp = (nw + 15) // 16 * 16
            # R's band, the operator spectrum and the eight focal-point cubes the iteration
            # keeps (G_d, N_i, the synthesis result, G, p+, p-, f1+, f1-).
            arrays = 301 * 301 * nwp * 8 + nfoc * 301 * nwp * 8 + 8 * nfoc * 301 * 1024 * 4
            out({"kind": "ondulis_run", "nfoc": nfoc, "threads": t, "seconds": best, "peak_bytes": peak,
                 "array_bytes": arrays, "nw": nw})


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tremora", required=True)
    p.add_argument("--ondulis", required=True)
    p.add_argument("--layered-model", required=True)
    p.add_argument("--engine-bench", help="engine_bench, to time the bare kernel step beside each tremora run")
    p.add_argument("--work", required=True)
    p.add_argument("--threads", default="1,8,%d" % os.cpu_count())
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--only", choices=["tremora", "ondulis"])
    args = p.parse_args(argv)
    try:
        args.threads = sorted({int(v) for v in args.threads.split(",")})
    except ValueError:
        fail("--threads takes a comma-separated list of integers")
    if not os.path.exists(TIME):
        fail("%s is needed (Debian package time)" % TIME)
    for prog in (args.tremora, args.ondulis, args.layered_model):
        if not os.access(prog, os.X_OK):
            fail("program '%s' not found" % prog)
    args.tremora, args.ondulis, args.layered_model = (os.path.abspath(v) for v in
                                                      (args.tremora, args.ondulis, args.layered_model))
    if args.engine_bench:
        if not os.access(args.engine_bench, os.X_OK):
            fail("program '%s' not found" % args.engine_bench)
        args.engine_bench = os.path.abspath(args.engine_bench)
    os.makedirs(args.work, exist_ok=True)

    def out(obj):
        print(json.dumps(obj), flush=True)

    if args.only in (None, "tremora"):
        run_tremora(args, args.work, out)
    if args.only in (None, "ondulis"):
        run_ondulis(args, args.work, out)


if __name__ == "__main__":
    main(sys.argv[1:])
