#!/usr/bin/python3
"""The benchmark table of bench/run_bench.sh, from the results of one run.

Usage: bench_table.py RESULTS-DIR

RESULTS-DIR holds engine.json, kernels.json, fft.json, blas.json (Google Benchmark
JSON, medians of repetitions when present), whole.jsonl (bench/whole_runs.py), and
wait_REGIME_POLICY.json with wait.load ("cores busy-processes") for the bare step
under each wait policy, quiet and under the competing load, and
ondulis_REGIME_POLICY.jsonl (bench/whole_runs.py) for ondulis' whole runs likewise.
Every row shows a figure, the reference measured in the same run, their ratio,
the target and whether it is met. Missing inputs leave their rows out with a note.

NAME.steal (engine, kernels, fft, blas, whole, wait), written by run_bench.sh, holds the
share of CPU time the hypervisor took while NAME ran: "fraction steal-jiffies
all-jiffies", or "n/a" where the kernel has no steal column. Section headers show
it; rows measured with more than STEAL_LIMIT of it get a "?" after "met" and a note.
"""

import json
import os
import re
import sys

STEAL_LIMIT = 0.10
SOURCE_NAMES = {"engine": "engine_bench", "kernels": "kernels_bench", "fft": "fft_bench",
                "blas": "ondulis_blas_bench", "whole": "whole runs", "wait": "wait-policy runs"}


def load_bench(path):
    """{run name: benchmark entry}, medians of repetitions when there are any."""
    if not os.path.exists(path):
        return None
    try:
        with open(path) as fp:
            doc = json.load(fp)
    except ValueError:
        print("bench_table: %s is not complete JSON (interrupted run?); its rows are left out" % path,
              file=sys.stderr)
        return None
    plain, medians = {}, {}
    for b in doc.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b
        elif b.get("error_occurred"):
            continue
        else:
            plain.setdefault(name, b)
    plain.update(medians)
    return plain


def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def args_of(name):
    """{'n': 1000, 'threads': 8, ...} from 'x/n:1000/threads:8/...' or positional 'x/1000/8'."""
    named = dict((k, int(v)) for k, v in re.findall(r"/(\w+):(\d+)", name))
    positional = [int(v) for v in re.findall(r"/(\d+)(?=/|$)", name)]
    return named, positional


def load_steal(d):
    """{source: (fraction, steal jiffies, all jiffies) or None for n/a}, for the .steal files present."""
    steal = {}
    for name in SOURCE_NAMES:
        path = os.path.join(d, name + ".steal")
        if not os.path.exists(path):
            continue
        with open(path) as fp:
            fields = fp.read().split()
        try:
            steal[name] = (float(fields[0]), int(fields[1]), int(fields[2]))
        except (IndexError, ValueError):
            steal[name] = None  # "n/a" (no steal column) or a file we cannot read: nothing to judge by
    return steal


class Table:
    def __init__(self, steal=None):
        self.rows, self.notes = [], []
        self.steal = steal or {}
        self.doubtful = set()  # sources whose rows were marked

    def stolen(self, sources):
        return [s for s in sources if self.steal.get(s) and self.steal[s][0] > STEAL_LIMIT]

    def add(self, what, figure, reference, ratio, target, ok, sources=()):
        met = "yes" if ok else "NO" if ok is not None else "-"
        bad = self.stolen(sources)
        if bad and ok is not None:
            met += "?"
            self.doubtful.update(bad)
        self.rows.append((what, figure, reference, ratio, target, met))

    def section(self, title, sources=()):
        known = [s for s in sources if s in self.steal]
        if not known:
            self.rows.append(("[%s]" % title,))
            return
        measured = [s for s in known if self.steal[s]]
        if not measured:
            self.rows.append(("[%s] (steal n/a)" % title,))
            return
        total = sum(self.steal[s][2] for s in measured)
        share = sum(self.steal[s][1] for s in measured) / total if total else 0.0
        text = "steal %.0f%% during this section" % (100 * share)
        if len(known) > 1:
            text += ": " + ", ".join("%s %s" % (SOURCE_NAMES[s], "%.0f%%" % (100 * self.steal[s][0])
                                                   if self.steal[s] else "n/a") for s in known)
        self.rows.append(("[%s] (%s)" % (title, text),))

    def steal_note(self):
        if not self.doubtful:
            return
        parts = ", ".join("%.0f%% during %s" % (100 * self.steal[s][0], "the whole runs" if s == "whole"
                                                   else SOURCE_NAMES[s])
                          for s in SOURCE_NAMES if s in self.doubtful)
        self.notes.append("the machine's hypervisor took CPU time from this guest (steal): %s. In the rows marked "
                          "'?' multi-thread figures and ratios are not reliable; a figure is only trustworthy "
                          "on a machine with no steal." % parts)

    def print(self):
        head = ("row", "figure", "reference (same run)", "ratio", "target", "met")
        body = [r for r in self.rows if len(r) > 1]
        widths = [max(len(head[i]), *(len(r[i]) for r in body)) if body else len(head[i]) for i in range(6)]
        line = "  ".join("%-*s" % (w, h) for w, h in zip(widths, head))
        print(line)
        print("-" * len(line))
        for r in self.rows:
            if len(r) == 1:
                print(r[0])
            else:
                print("  ".join("%-*s" % (w, c) for w, c in zip(widths, r)))
        for n in self.notes:
            print("note: " + n)


def g(v):
    return "%.3g G" % (v / 1e9)


def ms(v):
    return "%.3g ms" % (v * 1e3)


def source(scheme):
    """The benchmark a kernel row comes from: engine_bench has the acoustic step, kernels_bench the others."""
    return "engine" if scheme == "acoustic4" else "kernels"


def kernels(t, engine, kern):
    t.section("tremora step throughput: point-steps/s against triad bandwidth / bytes per point-step",
              ("engine", "kernels"))
    rows = []
    if engine:
        for name, b in engine.items():
            named, _ = args_of(name)
            if name.startswith("acoustic4_step"):
                rows.append(("acoustic4", 52, named["n"], named["threads"], b))
    if kern:
        for name, b in kern.items():
            _, pos = args_of(name)
            if len(pos) >= 2:
                if name.startswith("elastic4Step"):
                    rows.append(("elastic4", 92, pos[0], pos[1], b))
                elif name.startswith("viscoelastic4Step"):
                    rows.append(("viscoelastic4", 116, pos[0], pos[1], b))
    if not engine:
        t.notes.append("engine_bench results missing: no acoustic4 rows")
    if not kern:
        t.notes.append("kernels_bench results missing: no elastic4/viscoelastic4 rows")
    for scheme, bpp, n, thr, b in sorted(rows, key=lambda r: (r[0] != "acoustic4", r[0], r[2], r[3])):
        rate, bw = b["point_steps_per_s"], b["triad_GBps"] * 1e9
        ref = bw / bpp
        target, ok = "", None
        if n == 4000 and thr == 8:
            need = 1.4 if scheme == "acoustic4" else 1.1
            target, ok = ">= %.1f" % need, rate / ref >= need
        elif n == 1000 and thr == 8 and scheme == "acoustic4":
            target, ok = "figure >= 4 G", rate >= 4e9
        t.add("%s %d^2, %d threads" % (scheme, n, thr), g(rate) + " pt-steps/s",
              "%.1f GB/s / %d = %s" % (bw / 1e9, bpp, g(ref)), "%.2f" % (rate / ref), target, ok, (source(scheme),))
    return rows


def edge_cost(t, engine):
    """acoustic4_edges: the same padded 1000^2 grid with all edges absorbing against no edge work."""
    if not engine:
        return
    steps = {}
    for name, b in engine.items():
        if name.startswith("acoustic4_edges"):
            named, _ = args_of(name)
            for e, key in ((0, "none"), (1, "taper"), (2, "pml")):
                if "ms_per_step_" + key in b:
                    steps[(named["threads"], e)] = b["ms_per_step_" + key] * 1e-3
    if not steps:
        return
    t.section("tremora edge work: all four edges absorbing against no edge work, same padded grid", ("engine",))
    for thr in sorted({k[0] for k in steps}):
        bare = steps.get((thr, 0))
        for e, what in ((1, "tapered"), (2, "PML")):
            if (thr, e) not in steps or not bare:
                continue
            ratio = steps[(thr, e)] / bare
            t.add("acoustic4 1000^2 %s, %d threads" % (what, thr), ms(steps[(thr, e)]) + "/step",
                  "no edge work %s/step" % ms(bare), "%.2f" % ratio, "<= 1.15", ratio <= 1.15, ("engine",))


def whole_tremora(t, whole, rows):
    t.section("tremora whole run (1000^2, default edges, 201 receivers every 4 steps, 3 beams)", ("whole", "engine"))
    bare = {(n, thr): b for scheme, _, n, thr, b in rows if scheme == "acoustic4"}
    for w in whole:
        if w["kind"] != "tremora_step":
            continue
        if w["seconds_per_step"] is None:
            t.add("time per step, %d threads" % w["threads"], "n/a", "every long run as quick as its short one",
                  "-", "<= 1.2", None, ("whole",))
            continue
        if w.get("bare_seconds_per_step"):
            # measured right after the run, as the machine's speed drifts
            bare_step = w["bare_seconds_per_step"]
            ratio = w["seconds_per_step"] / bare_step
            t.add("time per step, %d threads" % w["threads"], ms(w["seconds_per_step"]),
                  "bare acoustic4 step %s" % ms(bare_step), "%.2f" % ratio, "<= 1.2", ratio <= 1.2,
                  ("whole", "engine"))
            continue
        b = bare.get((w["n"], w["threads"]))
        if not b:
            t.add("time per step, %d threads" % w["threads"], ms(w["seconds_per_step"]), "-", "-", "<= 1.2", None,
                  ("whole",))
            continue
        bare_step = w["n"] * w["n"] / b["point_steps_per_s"]
        ratio = w["seconds_per_step"] / bare_step
        t.add("time per step, %d threads" % w["threads"], ms(w["seconds_per_step"]),
              "bare acoustic4 step %s" % ms(bare_step), "%.2f" % ratio, "<= 1.2", ratio <= 1.2, ("whole", "engine"))


WAIT_POLICIES = (("default", "OMP_WAIT_POLICY unset"), ("passive", "OMP_WAIT_POLICY=passive"),
                 ("spin10000", "GOMP_SPINCOUNT=10000"),
                 ("default-unbound", "OMP_WAIT_POLICY unset, threads unbound"),
                 ("passive-unbound", "OMP_WAIT_POLICY=passive, threads unbound"))


def load_jsonl(path):
    """The JSON objects of a file of one per line (lines that hold none are skipped)."""
    with open(path) as fp:
        return [json.loads(line) for line in fp if line.strip().startswith("{")]


def wait_load(d):
    """(cores, busy processes) of the competing load, from wait.load; (None, None) if unknown."""
    try:
        with open(os.path.join(d, "wait.load")) as fp:
            cores, busy = (int(v) for v in fp.read().split())
        return cores, busy
    except (OSError, ValueError):
        return None, None


def wait_policies(t, d):
    """The bare 1000^2 step (mean of its chunks) under each wait policy, quiet and beside
    busy processes on half the cores, against the quiet time with the runtime's default."""
    runs = {}
    for regime in ("quiet", "load"):
        for policy, _ in WAIT_POLICIES:
            res = load_bench(os.path.join(d, "wait_%s_%s.json" % (regime, policy)))
            for name, b in (res or {}).items():
                if name.startswith("acoustic4_step") and "point_steps_per_s_mean" in b:
                    named, _ = args_of(name)
                    runs[(regime, policy, named["threads"])] = named["n"] ** 2 / b["point_steps_per_s_mean"]
    if not runs:
        return
    cores, busy = wait_load(d)
    t.section("tremora bare step 1000^2 by OpenMP wait policy (mean of chunks), against the quiet default",
              ("wait",))
    for thr in sorted({k[2] for k in runs}):
        quiet = runs.get(("quiet", "default", thr))
        for regime in ("quiet", "load"):
            for policy, text in WAIT_POLICIES:
                s = runs.get((regime, policy, thr))
                if s is None:
                    continue
                if regime == "quiet":
                    what = "%d threads, quiet, %s" % (thr, text)
                    ref = quiet
                    reftext = "quiet default %s" % ms(quiet) if quiet else "-"
                else:
                    what = "%d threads, %d busy, %s" % (thr, busy, text) if busy else "%d threads, loaded" % thr
                    # what the cores left free allow: the quiet time spread over them
                    free = cores - busy if cores and busy is not None else None
                    ref = quiet * thr / min(thr, free) if quiet and free and free > 0 else None
                    reftext = ("quiet default x %d/%d = %s" % (thr, min(thr, free), ms(ref))) if ref else "-"
                if ref:
                    ratio = s / ref
                    t.add(what, ms(s) + "/step", reftext, "%.2f" % ratio, "<= 1.3", ratio <= 1.3, ("wait",))
                else:
                    t.add(what, ms(s) + "/step", reftext, "-", "<= 1.3", None, ("wait",))


def ondulis_waits(t, d):
    """ondulis' whole runs with the wait policy unset and passive, quiet and beside busy
    processes, against its quiet time with the policy unset."""
    runs = {}
    for regime in ("quiet", "load"):
        for policy in ("default", "passive"):
            try:
                rows = load_jsonl(os.path.join(d, "ondulis_%s_%s.jsonl" % (regime, policy)))
            except (OSError, ValueError):
                rows = []
            for w in rows:
                if w.get("kind") == "ondulis_run":
                    runs[(regime, policy, w["nfoc"], w["threads"])] = w["seconds"]
    if not runs:
        return
    cores, busy = wait_load(d)
    t.section("ondulis whole run by OpenMP wait policy, against the quiet default", ("wait",))
    names = {"default": "OMP_WAIT_POLICY unset", "passive": "OMP_WAIT_POLICY=passive"}
    for nfoc, thr in sorted({(k[2], k[3]) for k in runs}):
        quiet = runs.get(("quiet", "default", nfoc, thr))
        for regime in ("quiet", "load"):
            for policy in ("default", "passive"):
                s = runs.get((regime, policy, nfoc, thr))
                if s is None or not quiet:
                    continue
                if regime == "quiet":
                    what = "ondulis %d focal, %d threads, quiet, %s" % (nfoc, thr, names[policy])
                    ref, reftext = quiet, "quiet default %.3g s" % quiet
                else:
                    free = cores - busy if cores and busy is not None else None
                    if not free or free <= 0:
                        continue
                    what = "ondulis %d focal, %d threads, %d busy, %s" % (nfoc, thr, busy, names[policy])
                    ref = quiet * thr / min(thr, free)
                    reftext = "quiet default x %d/%d = %.3g s" % (thr, min(thr, free), ref)
                t.add(what, "%.3g s" % s, reftext, "%.2f" % (s / ref), "<= 1.3", s / ref <= 1.3, ("wait",))


def synthesis(t, blas):
    t.section("ondulis synthesis (301 shots x 301 receivers, 286 bins) against OpenBLAS cgemm per frequency", ("blas",))
    if not blas:
        t.notes.append("ondulis_blas_bench results missing (is libopenblas-dev installed?)")
        return {}
    by = {}
    for name, b in blas.items():
        named, _ = args_of(name)
        by[(name.split("/")[0], named["nfoc"], named["threads"])] = b
    syn = {}
    for (kind, nfoc, thr), b in sorted(by.items(), key=lambda kv: (kv[0][1], kv[0][2])):
        if kind != "ondulis_synthesis":
            continue
        refs = [by[(k, nfoc, thr)] for k in ("cgemm_omp_frequencies", "cgemm_blas_threads") if (k, nfoc, thr) in by]
        ts = seconds(b)
        syn[(nfoc, thr)] = ts
        if refs:
            best = min(refs, key=seconds)
            tr = seconds(best)
            which = "omp" if best is by.get(("cgemm_omp_frequencies", nfoc, thr)) else "blas threads"
            ratio = ts / tr
            ok = ratio <= 1.5 if thr == 8 else None
            t.add("synthesis %d focal, %d threads" % (nfoc, thr), ms(ts), "cgemm (%s) %s" % (which, ms(tr)),
                  "%.2f" % ratio, "<= 1.5" if thr == 8 else "", ok, ("blas",))
        if nfoc == 1:
            rate, bw = b["R_bytes_per_s"], b["triad_GBps"] * 1e9
            ok = rate / bw >= 0.8 if thr == 8 else None
            t.add("  R streamed, 1 focal, %d threads" % thr, "%.1f GB/s" % (rate / 1e9), "triad %.1f GB/s" % (bw / 1e9),
                  "%.2f" % (rate / bw), ">= 0.8" if thr == 8 else "", ok, ("blas",))
    return syn


def whole_ondulis(t, whole):
    t.section("ondulis whole run (301 x 301 x 1024, 300 bins, 10 iterations)", ("whole",))
    for w in whole:
        if w["kind"] != "ondulis_run":
            continue
        budget = 0.2 if w["nfoc"] == 1 else 4.0
        ok = w["seconds"] <= budget if w["threads"] == 8 else None
        t.add("ondulis %d focal, %d threads" % (w["nfoc"], w["threads"]), "%.3g s" % w["seconds"],
              "budget %.1f s" % budget, "%.2f" % (w["seconds"] / budget), "<= 1" if w["threads"] == 8 else "", ok,
              ("whole",))


def fft(t, res):
    t.section("FFT library against FFTW (time ours / time FFTW)", ("fft",))
    if not res:
        t.notes.append("fft_bench results missing")
        return
    ours = {n[len("ours:"):]: b for n, b in res.items() if n.startswith("ours:")}
    fftw = {n[len("fftw:"):]: b for n, b in res.items() if n.startswith("fftw:")}
    if not fftw:
        t.notes.append("fft_bench ran without FFTW: no FFT ratios")
    worst = None
    for key in sorted(ours, key=lambda k: (k.split("/")[0], [int(v) for v in re.findall(r"\d+", k)])):
        if key not in fftw:
            continue
        to, tf = seconds(ours[key]), seconds(fftw[key])
        ratio = to / tf
        worst = max(worst or 0, ratio)
        t.add("fft %s" % key.replace("/real_time", ""), "%.4g us" % (to * 1e6), "FFTW %.4g us" % (tf * 1e6),
              "%.2f" % ratio, "<= 2", ratio <= 2.0, ("fft",))


def scaling(t, rows, whole, syn):
    t.section("thread scaling: parallel efficiency t(1) / (p t(p))", ("engine", "kernels", "blas", "whole"))
    # The memory system's own scaling: a kernel that streams from memory cannot scale
    # better than the triad does (cache-resident grids can).
    triad = {}
    for s, _, nn, thr, b in rows:
        if s == "acoustic4":
            triad.setdefault(thr, b["triad_GBps"])
    if 1 in triad:
        for p in sorted(triad):
            if p > 1:
                eff = triad[p] / (p * triad[1])
                t.add("triad bandwidth (ceiling), %d threads" % p, "%.1f GB/s" % triad[p],
                      "1 thread %.1f GB/s" % triad[1], "%.2f" % eff, "", None, ("engine",))
    for scheme in ("acoustic4", "elastic4", "viscoelastic4"):
        for n in (1000, 4000):
            by = {thr: b["point_steps_per_s"] for s, _, nn, thr, b in rows if s == scheme and nn == n}
            if 1 not in by:
                continue
            for p in sorted(by):
                if p == 1:
                    continue
                eff = by[p] / (p * by[1])
                t.add("%s %d^2 kernel, %d threads" % (scheme, n, p), g(by[p]) + " pt-steps/s", "1 thread " + g(by[1]),
                      "%.2f" % eff, ">= 0.7" if p == 8 else "", eff >= 0.7 if p == 8 else None, (source(scheme),))
    steps = {w["threads"]: w["seconds_per_step"] for w in whole
             if w["kind"] == "tremora_step" and w["seconds_per_step"] is not None}
    if 1 in steps:
        for p in sorted(steps):
            if p > 1:
                eff = steps[1] / (p * steps[p])
                t.add("tremora whole run, %d threads" % p, ms(steps[p]) + "/step", "1 thread %s" % ms(steps[1]),
                      "%.2f" % eff, ">= 0.7" if p == 8 else "", eff >= 0.7 if p == 8 else None, ("whole",))
    for nfoc in (1, 64):
        by = {thr: s for (f, thr), s in syn.items() if f == nfoc}
        if 1 in by:
            for p in sorted(by):
                if p > 1:
                    eff = by[1] / (p * by[p])
                    t.add("synthesis %d focal, %d threads" % (nfoc, p), ms(by[p]), "1 thread %s" % ms(by[1]),
                          "%.2f" % eff, ">= 0.7" if p == 8 else "", eff >= 0.7 if p == 8 else None, ("blas",))
        runs = {w["threads"]: w["seconds"] for w in whole if w["kind"] == "ondulis_run" and w["nfoc"] == nfoc}
        if 1 in runs:
            for p in sorted(runs):
                if p > 1:
                    eff = runs[1] / (p * runs[p])
                    t.add("ondulis %d focal, %d threads" % (nfoc, p), "%.3g s" % runs[p], "1 thread %.3g s" % runs[1],
                          "%.2f" % eff, ">= 0.7" if p == 8 else "", eff >= 0.7 if p == 8 else None, ("whole",))


def memory(t, whole):
    # Resident memory does not depend on how much CPU time the host took: no steal marks here.
    t.section("peak memory (maximum resident set) against the arrays the program must hold")
    for w in whole:
        if w["kind"] == "tremora_memory":
            what = "tremora %d^2 acoustic4" % w["n"]
        elif w["kind"] == "ondulis_run" and w["threads"] == max(x["threads"] for x in whole if x["kind"] == "ondulis_run"):
            what = "ondulis %d focal" % w["nfoc"]
        else:
            continue
        ratio = w["peak_bytes"] / w["array_bytes"]
        t.add(what, "%.0f MB" % (w["peak_bytes"] / 1e6), "arrays %.0f MB" % (w["array_bytes"] / 1e6),
              "%.2f" % ratio, "<= 1.10", ratio <= 1.10)


def main(argv):
    if len(argv) != 1 or not os.path.isdir(argv[0]):
        print("usage: bench_table.py RESULTS-DIR", file=sys.stderr)
        return 1
    d = argv[0]
    engine = load_bench(os.path.join(d, "engine.json"))
    kern = load_bench(os.path.join(d, "kernels.json"))
    res_fft = load_bench(os.path.join(d, "fft.json"))
    blas = load_bench(os.path.join(d, "blas.json"))
    whole = []
    wpath = os.path.join(d, "whole.jsonl")
    if os.path.exists(wpath):
        whole = load_jsonl(wpath)
    t = Table(load_steal(d))
    rows = kernels(t, engine, kern)
    edge_cost(t, engine)
    whole_tremora(t, whole, rows)
    wait_policies(t, d)
    ondulis_waits(t, d)
    syn = synthesis(t, blas)
    whole_ondulis(t, whole)
    fft(t, res_fft)
    scaling(t, rows, whole, syn)
    memory(t, whole)
    if not whole:
        t.notes.append("whole-run results missing")
    t.steal_note()
    t.print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
