#!/usr/bin/python3
"""Bad invocations of tremora and ondulis: each must end with exit status 1 and a
message on standard error that names the problem, and must leave no output file
that looks like a result. Inputs are written by the independent SU writer of
tests/tools; a valid run of each program first shows that the fixture itself is
sound, so every refusal below is caused by the one thing a row changes.

Usage: bad_invocations.py TREMORA_BIN ONDULIS_BIN
"""
import fnmatch
import os
import pty
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(os.path.dirname(__file__), "..", "tools")))
import su_reader as su  # noqa: E402

TREMORA = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("TREMORA_BIN", "tremora"))
ONDULIS = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDULIS_BIN", "ondulis"))

NX, NZ, DX = 41, 41, 5.0
NT, DT = 64, 0.004          # ondulis traces
NREC = 11                   # ondulis receivers = shots = grid traces


# ---- fixtures ----------------------------------------------------------------------------

def model(path, value, nx=NX, nz=NZ, d=DX):
    h = [dict(tracl=i + 1, trid=130, d1=d, d2=d, f1=0.0, f2=i * d) for i in range(nx)]
    su.write_su(path, h, np.full((nx, nz), value, np.float32))


def wavelet(path, dt=0.001, ns=200):
    t = np.arange(ns) * dt
    a = (np.pi * 15.0 * (t - 0.08)) ** 2
    su.write_su(path, [dict(tracl=1, trid=1, dt=int(round(dt * 1e6)), d1=dt)],
                ((1 - 2 * a) * np.exp(-a)).astype(np.float32)[None, :])


def gathers(path, nsrc, dt=DT, ns=NT):
    """nsrc gathers of NREC traces, receivers every 10 m; one spike per trace."""
    h, data = [], np.zeros((nsrc * NREC, ns), np.float32)
    for s in range(nsrc):
        for k in range(NREC):
            sx = 10 * s if nsrc > 1 else 50
            h.append(dict(tracl=len(h) + 1, fldr=s + 1, trid=1, dt=int(round(dt * 1e6)), d1=dt,
                          scalco=-1000, scalel=-1000, sx=sx * 1000, gx=10 * k * 1000, selev=0,
                          d2=10.0, trwf=NREC))
            data[len(h) - 1, 5 + abs(k - s) % 20] = 1.0
    su.write_su(path, h, data)


def patch(path, offset, fmt, value):
    with open(path, "rb+") as f:
        f.seek(offset)
        f.write(struct.pack(fmt, value))


def cut(path, nbytes):
    with open(path, "rb+") as f:
        f.truncate(os.path.getsize(path) - nbytes)


def stub(path):
    with open(path, "wb") as f:
        f.write(b"\0" * 100)


def full_link(path):
    """The output name leads to /dev/full: every write fails for lack of space."""
    os.symlink("/dev/full", path)


TBASE = ["file_cp=cp.su", "file_den=ro.su", "ischeme=1", "file_src=wav.su", "tmod=0.05", "dt=0.0005",
         "xsrc=100", "zsrc=50", "file_rcv=rec.su", "rec_type_p=1", "verbose=0"]
OBASE = ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=g.su", "niter=1", "verbose=0"]


def tremora_inputs(d):
    model(os.path.join(d, "cp.su"), 2000.0)
    model(os.path.join(d, "ro.su"), 1000.0)
    model(os.path.join(d, "cs.su"), 1000.0)
    wavelet(os.path.join(d, "wav.su"))


def ondulis_inputs(d):
    gathers(os.path.join(d, "tinv.su"), 1)
    gathers(os.path.join(d, "shot.su"), NREC)


def with_args(base, drop=(), add=()):
    drop_names = set(drop)
    return [a for a in base if a.split("=")[0] not in drop_names] + list(add)


# One row: name, program, arguments, change of the inputs (function of the work dir or None),
# regular expression the message must match, and optionally a dict of
#   address_space  limit of the run's address space in bytes
#   status         the exit status the run must end with (default 1: a refusal)
#   present        names that must exist in the work dir afterwards
#   absent         names that must not exist afterwards (glob patterns)
#   tty            run with standard output on a terminal
T, O = "tremora", "ondulis"
ROWS = [
    # missing required files and parameters
    ("no model file named", T, with_args(TBASE, drop=["file_cp"]), None, r"file_cp required"),
    ("model file missing", T, with_args(TBASE, add=["file_cp=nothere.su"]), None,
     r"cannot open .*nothere\.su"),
    ("signature file missing", T, with_args(TBASE, add=["file_src=nowav.su"]), None, r"nowav\.su"),
    ("parameter file missing", T, TBASE + ["par=nothere.par"], None, r"nothere\.par"),
    ("rcv_txt missing", T, TBASE + ["rcv_txt=nothere.txt"], None, r"nothere\.txt"),
    ("no shot file named", O, with_args(OBASE, drop=["file_shot"]), None, r"file_shot"),
    ("shot file missing", O, with_args(OBASE, add=["file_shot=nothere.su"]), None,
     r"nothere\.su does not exist or cannot be opened"),
    ("ray-time file missing", O, OBASE + ["file_ray=noray.su"], None, r"noray\.su"),
    # unreadable or truncated SU files
    ("model file truncated", T, TBASE, lambda d: cut(os.path.join(d, "cp.su"), 10),
     r"cp\.su.*not a whole number of traces"),
    ("model file shorter than a header", T, TBASE, lambda d: stub(os.path.join(d, "cp.su")),
     r"cp\.su.*shorter than one 240-byte"),
    ("model ns of zero", T, TBASE, lambda d: patch(os.path.join(d, "cp.su"), 114, "<H", 0), r"ns=0"),
    ("model trace of another length", T, TBASE,
     lambda d: patch(os.path.join(d, "ro.su"), 240 + 4 * NZ + 114, "<H", NZ - 1),
     r"ro\.su.*trace 1 has ns=40"),
    ("model file is a directory", T, with_args(TBASE, add=["file_cp=adir"]),
     lambda d: os.mkdir(os.path.join(d, "adir")), r"adir is a directory"),
    ("signature file truncated", T, TBASE, lambda d: cut(os.path.join(d, "wav.su"), 4),
     r"wav\.su.*not a whole number of traces"),
    ("shot file truncated", O, OBASE, lambda d: cut(os.path.join(d, "shot.su"), 100),
     r"shot\.su is truncated or malformed"),
    ("focal file shorter than a header", O, OBASE, lambda d: stub(os.path.join(d, "tinv.su")),
     r"tinv\.su .*less than one 240-byte"),
    # files of mismatched sizes
    ("density file with fewer traces", T, TBASE, lambda d: model(os.path.join(d, "ro.su"), 1000.0, nx=NX - 1),
     r"file_den .*ro\.su holds 40 traces"),
    ("S-velocity file with more samples", T, TBASE + ["ischeme=3", "file_cs=cs.su"],
     lambda d: model(os.path.join(d, "cs.su"), 1000.0, nz=NZ + 2), r"file_cs .*cs\.su holds"),
    ("model spacings differ", T, TBASE,
     lambda d: [patch(os.path.join(d, "cp.su"), 188, "<f", 7.0)], r"dx and dz are different"),
    ("sample intervals of the gathers differ", O, OBASE,
     lambda d: gathers(os.path.join(d, "tinv.su"), 1, dt=0.002), r"sample interval .* differ"),
    ("more shots than grid traces", O, OBASE,
     lambda d: gathers(os.path.join(d, "shot.su"), NREC + 3), r"nxs >= nshots"),
    # absurd grids and settings
    ("zero model spacing", T, TBASE,
     lambda d: model(os.path.join(d, "cp.su"), 2000.0, d=0.0), r"dx is equal to zero"),
    ("zero spacing given", T, TBASE + ["dx=0"], lambda d: model(os.path.join(d, "cp.su"), 2000.0, d=0.0),
     r"dx=0"),
    ("absorbing edge too wide for memory", T, TBASE + ["ntaper=2000000000"], None, r"ntaper|too large|memory"),
    # a grid below every count limit that the memory at hand cannot hold (address space
    # limited to 3 GB for this run, so no machine is driven into swapping)
    ("grid too large for the memory at hand", T, TBASE + ["ntaper=20000"], None,
     r"cannot allocate .* MB", {"address_space": 3 << 30}),
    # a default absorbing width of three wavelengths at a tiny fmax: refused before the
    # tapers or the grid are allocated, whatever the address-space limit
    ("absorbing width too wide for the machine", T, with_args(TBASE, drop=["file_src"], add=["fmax=0.05"]),
     None, r"cannot allocate .* MB .* memory"),
    ("time axis too long for memory", T, with_args(TBASE, add=["tmod=1e12"]), None, r"tmod|too|memory|samples"),
    ("two billion shots at one position", T, TBASE + ["nshot=2000000000", "dxshot=0"], None,
     r"nshot=2000000000 shots at one position"),
    ("zero time step", T, with_args(TBASE, add=["dt=0"]), None, r"dt"),
    ("unstable time step", T, with_args(TBASE, add=["dt=0.003"]), None, r"[Ss]tab"),
    ("list where one value is expected", T, TBASE + ["rrcv=10", "oxrcv=1,2"], None,
     r"oxrcv takes one value"),
    ("transform too long", O, OBASE + ["pad=70000"], None, r"16-bit ns"),
    # positions outside the model
    ("source list outside the model", T, with_args(TBASE, drop=["xsrc", "zsrc"], add=["xsrca=100,5000", "zsrca=50,50"]),
     None, r"xsrca.*outside|outside.*model"),
    ("receiver list outside the model", T, TBASE + ["xrcva=100,9000", "zrcva=10,10"], None,
     r"outside the model"),
    ("receiver text outside the model", T, TBASE + ["rcv_txt=rcv.txt"],
     lambda d: open(os.path.join(d, "rcv.txt"), "w").write("10 10\n-500 10\n"), r"rcv_txt.*outside the model"),
    ("linear array beyond the model", T, TBASE + ["xrcv1=1000", "xrcv2=1200"], None, r"outside model bounds"),
    # outputs that cannot be written
    ("receiver file on a full disk", T, with_args(TBASE, add=["file_rcv=out.su", "rec_type_vz=0"]),
     lambda d: full_link(os.path.join(d, "out_rp.su")), r"out_rp\.su"),
    ("receiver directory missing", T, with_args(TBASE, add=["file_rcv=nodir/rec.su"]), None, r"nodir"),
    ("Green's function directory missing", O, with_args(OBASE, add=["file_green=nodir/g.su"]), None, r"nodir"),
    ("Green's function on a full disk", O, with_args(OBASE, add=["file_green=/dev/full"]), None, r"/dev/full"),
    # numbers that are not numbers of their type: named, never read as their first digits
    ("time step not a finite number", T, with_args(TBASE, add=["dt=nan"]), None, r"dt=nan is not a finite number",
     {"absent": ["rec_*"]}),
    ("trailing text after the time step", T, with_args(TBASE, add=["dt=0.0005abc"]), None,
     r"dt=0\.0005abc is not a number"),
    ("fraction of a shot", T, TBASE + ["nshot=3.7"], None, r"nshot=3\.7 is not an integer"),
    ("number beyond an integer", O, OBASE + ["niter=99999999999"], None, r"niter=99999999999 is out of range"),
    # a name nothing reads: a warning, and the run goes on
    ("misspelt parameter", T, TBASE + ["file_rvc=other.su"], None,
     r"parameter file_rvc is not used by tremora \(misspelt\?\)", {"status": 0, "present": ["rec_rp.su"],
                                                                      "absent": ["other*", "*.partial-*"]}),
    # one-value settings given a list (stored past their variable before)
    ("list for the time step", T, with_args(TBASE, add=["dt=0.0005,0.001"]), None, r"dt takes one value"),
    ("list for the iterations", O, OBASE + ["niter=1,2"], None, r"niter takes one value"),
    ("list for the decomposition angle", T, TBASE + ["rec_type_ud=1", "rec_type_vz=1", "kangle=10,20"], None,
     r"kangle takes one value"),
    # tremora's result files: refused before the modelling, never under a final name
    # unless the run succeeded, headers that say what they hold
    ("out of memory inside the shot loop", T,
     TBASE + ["ntaper=10", "rec_type_ud=1", "rec_type_vz=1", "dtrcv=0.0005", "rec_ntsam=1000", "tmod=0.9995",
              "xrcv1=0", "xrcv2=200", "dxrcv=5"],
     # 8000 columns: the up/down panels of the first numbered file, allocated in the
     # parallel region, are the first allocation the 200 MB limit refuses
     lambda d: [model(os.path.join(d, n), v, nx=8000, nz=21) for n, v in (("cp.su", 2000.0), ("ro.su", 1000.0))],
     r"out of memory[\s\S]*incomplete output rec_001_rp\.su is left as rec_001_rp\.su\.partial-",
     {"address_space": 200 << 20, "absent": ["rec_*.su"]}),
    ("receiver interval beyond the dt word", T, with_args(TBASE, add=["dtrcv=0.1"]), None,
     r"receiver sample interval dtrcv \(0\.1\) does not fit the 16-bit dt word.*written as 0 and d1 carries",
     {"status": 0, "present": ["rec_rp.su"], "absent": ["*.partial-*"]}),
    ("snapshot border beyond the 32-bit gx", T,
     with_args(TBASE, add=["xsrc=2147100", "tsnap1=0.01", "tsnap2=0.02", "dtsnap=0.01", "snapwithbnd=1",
                           "ntaper=200"]),
     lambda d: [su.write_su(os.path.join(d, n), [dict(tracl=i + 1, trid=130, d1=DX, d2=DX, f2=2147000.0 + i * DX)
                                                 for i in range(NX)], np.full((NX, NZ), v, np.float32))
                for n, v in (("cp.su", 2000.0), ("ro.su", 1000.0))],
     r"snapwithbnd=1: the whole-grid snapshots reach .* beyond the \+-2147483 m that the millimetre coordinates",
     {"absent": ["snap_*", "rec_*"]}),
    ("output name is a directory", T, TBASE, lambda d: os.mkdir(os.path.join(d, "rec_rp.su")),
     r"receiver file rec_rp\.su is a directory", {"absent": ["*.partial-*"]}),
    ("one output on a full disk", T, with_args(TBASE, add=["rec_type_vz=1"]),
     lambda d: full_link(os.path.join(d, "rec_rvz.su")),
     r"rec_rvz\.su failed: No space left on device[\s\S]*incomplete output rec_rp\.su is left as rec_rp\.su\.partial-",
     {"absent": ["rec_rp.su"]}),
    # tremora's set-up: what it cannot do as asked is refused before anything is modelled,
    # or said in a warning when the run goes on (one row per item of the issue)
    ("receiver text file of one endless line", T, TBASE + ["rcv_txt=/dev/zero"], None,
     r"rcv_txt=/dev/zero: line 0 \(counted from 0\) is longer than 4096 bytes", {"absent": ["rec_*"]}),
    ("model origin beyond the millimetre header word", T, TBASE, lambda d: patch(os.path.join(d, "cp.su"), 192, "<f", 1e7),
     r"file_cp cp\.su places the model at x=10000000\.000\.\.10000200\.000 m .*32-bit", {"absent": ["rec_*"]}),
    ("no shot inside the model", T, with_args(TBASE, add=["xsrc=5000"]), None,
     r"no shot lies inside the model: the first shot is asked at xsrc=5000 zsrc=50, beyond the model "
     r"\(x 0\.\.200, z 0\.\.200\); nothing would be modelled", {"absent": ["rec_*"]}),
    ("pressure asked of the elastic scheme", T, TBASE + ["ischeme=3", "file_cs=cs.su", "fmax=30"], None,
     r"rec_type_p=1 is ignored: the elastic scheme ischeme=3 has no such field; record the normal stresses with "
     r"rec_type_tzz=1", {"status": 0, "present": ["rec_rvz.su"], "absent": ["rec_rp.su", "*.partial-*"]}),
    ("negative density", T, TBASE, lambda d: model(os.path.join(d, "ro.su"), -1000.0),
     r"file_den ro\.su: trace 0 sample 0 \(counted from 0\) holds the density -1000; densities must be positive",
     {"absent": ["rec_*"]}),
]


# ---- ondulis: runs that cannot give what was asked say so, early, with status 1 ------------

def o_gathers(path, nsrc, x0=0.0, scalco=-1000, dt=DT, dt_word=True, moved=None, value=None):
    """gathers() with the coordinates shifted by x0 metres in units of scalco, the dt word
    optionally left 0 (d1 alone gives the interval), gather `moved` shifted 5 km off the
    line and every sample optionally set to value."""
    unit = 1000.0 if scalco == -1000 else 1.0
    h, data = [], np.zeros((nsrc * NREC, NT), np.float32)
    for s in range(nsrc):
        shift = 5000.0 if s == moved else 0.0
        for k in range(NREC):
            sx = (10 * s if nsrc > 1 else 50) + x0 + shift
            h.append(dict(tracl=len(h) + 1, fldr=s + 1, trid=1, dt=int(round(dt * 1e6)) if dt_word else 0, d1=dt,
                          scalco=scalco, scalel=-1000, sx=int(round(sx * unit)),
                          gx=int(round((10 * k + x0 + shift) * unit)), selev=0, d2=10.0, trwf=NREC))
            data[len(h) - 1, 5 + abs(k - s) % 20] = 1.0 if value is None else value
    su.write_su(path, h, data)


def o_both(d, **kw):
    o_gathers(os.path.join(d, "tinv.su"), 1, **kw)
    o_gathers(os.path.join(d, "shot.su"), NREC, **{k: v for k, v in kw.items() if k != "moved"})


def sparse_after_one_header(path):
    """One trace of one sample, then a hole: the size promises 2^31 - 1 traces of zeros."""
    su.write_su(path, [dict(tracl=1, trid=1, dt=4000, d1=DT)], np.ones((1, 1), np.float32))
    with open(path, "rb+") as f:
        f.truncate(244 * (2 ** 31 - 1))


ONDULIS_ROWS = [
    # 2: the file size is checked against the headers as the scan goes, before any table of traces
    ("sparse shot file promising two billion traces", O, OBASE, lambda d: sparse_after_one_header(
        os.path.join(d, "shot.su")), r"shot\.su: trace 2 has ns = 0 samples", {"address_space": 3 << 30,
                                                                                "absent": ["g.su*"]}),
    # 3: memory running out is a message, not an abort
    ("results too large for the memory at hand", O, OBASE + ["pad=60000"],
     lambda d: o_gathers(os.path.join(d, "tinv.su"), 100), r"cannot allocate .* floats|out of memory",
     {"address_space": 1 << 30, "absent": ["g.su*"]}),
    # 4: an interval beyond the 16-bit dt word is written as 0, with d1 holding it
    ("interval beyond the dt word", O, OBASE, lambda d: o_both(d, dt=0.1, dt_word=False),
     r"sample interval dt of the results \(0\.1\) does not fit the 16-bit dt word.*d1 carries the interval",
     {"status": 0, "present": ["g.su"]}),
    # 5: positions whose millimetres do not fit the output headers
    ("focal point beyond the millimetre words", O, OBASE, lambda d: o_both(d, x0=3.0e6, scalco=1),
     r"focal point 1 of file_tinv tinv\.su lies at x = 3\.00005e\+06 m.*32-bit sx word", {"absent": ["g.su*"]}),
    # 8: no iteration, no result
    ("no iterations", O, with_args(OBASE, add=["niter=0"]), None, r"niter=0: at least one iteration",
     {"absent": ["g.su*"]}),
    # 9: one sample that is not a number
    ("NaN in the reflection response", O, OBASE,
     lambda d: patch(os.path.join(d, "shot.su"), 4 * (240 + 4 * NT) + 240 + 4 * 2, "<f", float("nan")),
     r"shot\.su: sample 3 of trace 5 is nan", {"absent": ["g.su*"]}),
    # 10: a gather off the operator grid is left out alone; the later ones are used
    ("one gather off the grid in the middle", O, OBASE,
     lambda d: o_gathers(os.path.join(d, "shot.su"), NREC, moved=5),
     r"shot gather 5 \(source x = 5050\.00 m.*it is not used(?s:.*)10 of 11 shots used",
     {"status": 0, "present": ["g.su"]}),
    # 11: two results in one file
    ("two results given one file", O, OBASE + ["file_gmin=g.su"], None,
     r"file_green and file_gmin both name the output file g\.su", {"absent": ["g.su*"]}),
    # 12: G is not printed on a terminal, and a misspelt file_green= says so
    ("G for a terminal", O, with_args(OBASE, drop=["file_green"], add=["file_gren=g.su"]), None,
     r"parameter file_gren is not used by ondulis \(misspelt\?\)(?s:.*)standard output is a terminal",
     {"tty": True, "absent": ["g.su*"]}),
    # 14: every output, the per-iteration files among them, is checked before any work, with the reason
    ("per-iteration directory missing", O, OBASE + ["file_iter=nodir/it.su"], None,
     r"cannot create file_iter output nodir/it_001\.su \(in directory nodir\): No such file or directory",
     {"absent": ["g.su*"]}),
    # 16: a name nothing reads is a warning, and the run goes on
    ("misspelt ondulis parameter", O, OBASE + ["file_gmn=gm.su"], None,
     r"parameter file_gmn is not used by ondulis \(misspelt\?\)", {"status": 0, "present": ["g.su"],
                                                                       "absent": ["gm*", "*.partial-*"]}),
    # 17: a failed write leaves no result under a final name, and says where the rest is
    ("one result on a full disk", O, OBASE + ["file_gmin=full.su"], lambda d: full_link(os.path.join(d, "full.su")),
     r"full\.su: No space left on device(?s:.*)incomplete output g\.su is left as g\.su\.partial-",
     {"absent": ["g.su"]}),
]
ROWS += ONDULIS_ROWS

# An empty output name (file_gmin=) is refused, naming the parameter, before any file is made.
ROWS += [("empty %s" % p, O, with_args(OBASE, drop=[p], add=[p + "="]), None,
          r"%s= is empty: give the output a file name or leave %s out" % (p, p),
          {"absent": ["g.su*", "_*", "*.partial-*"]})
         for p in ("file_green", "file_gmin", "file_gplus", "file_pplus", "file_f2", "file_pmin", "file_f1plus",
                   "file_f1min", "file_iter")]
ROWS += [("empty %s" % p, T, with_args(TBASE, drop=[p], add=[p + "=", "tsnap2=0.04", "sna_type_p=1", "beam=1"]),
          None, r"%s= is empty: give the output a file name or leave %s out" % (p, p),
          {"absent": ["rec*", "snap*", "beam*", "_*", "*.partial-*"]})
         for p in ("file_rcv", "file_snap", "file_beam")]

# Faults found here in code that is still being written elsewhere: kept as rows so they can
# be routed and then moved up into ROWS. They run only with TREMORA_BADINPUT_KNOWN=1.
KNOWN_FAULTS = [
]


def snapshot(d):
    return {n: os.path.getsize(os.path.join(d, n)) if os.path.isfile(os.path.join(d, n)) else -1
            for n in os.listdir(d)}


def partial(name):
    """A result that a failed run left under its temporary name: marked as unfinished."""
    return ".partial-" in name


def looks_complete(path):
    """An SU file of whole traces that all state the first trace's ns."""
    try:
        h, _ = su.read_su(path)
    except Exception:
        return False
    return len(h) > 0


class BadInvocations(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tremora_badinput_")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_program(self, program, args, address_space=None, tty=False):
        exe = TREMORA if program == T else ONDULIS
        env = dict(os.environ, OMP_NUM_THREADS="2", OMP_WAIT_POLICY="passive")

        def limit():
            if address_space:
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        if not tty:
            return subprocess.run([exe] + args, cwd=self.dir, capture_output=True, text=True, env=env,
                                  timeout=300, stdin=subprocess.DEVNULL, preexec_fn=limit)
        # Standard output on a terminal of its own; what reaches it is kept as stdout.
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([exe] + args, cwd=self.dir, stdout=slave, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, env=env, preexec_fn=limit)
            os.close(slave)
            slave = -1
            out = b""
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            err = p.stderr.read()
            p.wait(timeout=300)
        finally:
            if slave >= 0:
                os.close(slave)
            os.close(master)
        return subprocess.CompletedProcess(p.args, p.returncode, out.decode("latin-1"), err.decode("latin-1"))

    def test_fixtures_run(self):
        """The unchanged inputs give a normal run and an SU result of each program."""
        tremora_inputs(self.dir)
        ondulis_inputs(self.dir)
        r = self.run_program(T, TBASE)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertTrue(looks_complete(os.path.join(self.dir, "rec_rp.su")), os.listdir(self.dir))
        r = self.run_program(O, OBASE)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertTrue(looks_complete(os.path.join(self.dir, "g.su")))

    def test_rows(self):
        self.check_rows(ROWS)

    @unittest.skipUnless(os.environ.get("TREMORA_BADINPUT_KNOWN"), "known faults, routed elsewhere")
    def test_known_faults(self):
        self.check_rows(KNOWN_FAULTS)

    def check_rows(self, rows):
        for name, program, args, change, pattern, *options in rows:
            opts = dict(options[0]) if options else {}
            status = opts.pop("status", 1)
            present = opts.pop("present", [])
            absent = opts.pop("absent", [])
            limits = opts
            with self.subTest(name):
                if limits.get("address_space") and "ASAN_OPTIONS" in os.environ:
                    continue  # the sanitizer's shadow memory needs an unlimited address space
                d = tempfile.mkdtemp(dir=self.dir)
                tremora_inputs(d)
                ondulis_inputs(d)
                if change:
                    change(d)
                before = snapshot(d)
                old, self.dir = self.dir, d
                try:
                    r = self.run_program(program, args, **limits)
                finally:
                    self.dir = old
                self.assertEqual(r.returncode, status, "%s: status %d\n%s" % (name, r.returncode, r.stderr[-2000:]))
                self.assertRegex(r.stderr, pattern)
                self.assertNotIn("Sanitizer", r.stderr)
                self.assertNotIn("runtime error", r.stderr)
                after = snapshot(d)
                for f in present:
                    self.assertIn(f, after, "%s: %s is missing afterwards" % (name, f))
                for pat in absent:
                    hits = fnmatch.filter(after, pat)
                    self.assertFalse(hits, "%s: %s exist afterwards" % (name, hits))
                if status != 0:
                    for f, size in after.items():
                        if before.get(f) == size or partial(f):
                            continue
                        path = os.path.join(d, f)
                        self.assertFalse(os.path.isfile(path) and not os.path.islink(path) and looks_complete(path),
                                         "%s: %s was left looking like a result" % (name, f))


if __name__ == "__main__":
    unittest.main(verbosity=2)
