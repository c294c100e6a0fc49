#!/usr/bin/python3
"""The self-documentation of tremora and ondulis held against the programs.

Defaults: the text is read as --help writes it to a pipe; every parameter line that
states a default ("   name=default ...") is checked against the settings a run of
the program reports at verbose=2 ("setting name=value" lines on standard error),
in a run where the parameter is absent. A default that is a number is compared as
one; a word or an expression ("zmin", "tsrc2-tsrc1", "0.5*fmax") is evaluated over
the run: the parameters it gave, then the values it reported, then the model's own
words (xmin, middle, ...), so "Qs=Qp" is checked in a run that gives Qp and
"xsrc=middle" against the middle of the fixture model. A line with a default that no
run reports fails, until the report covers it or EXCEPTIONS names it with a reason.

Help: --help, -h and help show the text as a run without parameters does on a
terminal (python's pty gives one), and write it in full to standard output when that
is a pipe; without a terminal and without them, nothing changes.
"""

import math
import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(ROOT, "tests", "tools")))
sys.path.insert(0, os.path.join(ROOT, "tests", "focusing"))
import su_reader as su  # noqa: E402
import focus_model as fm  # noqa: E402

TREMORA = os.environ.get("TREMORA_BIN", "tremora")
ONDULIS = os.environ.get("ONDULIS_BIN", "ondulis")

ENV = dict(os.environ, OMP_NUM_THREADS="1", OMP_WAIT_POLICY="passive")


def run(binary, params, cwd=None, **kw):
    return subprocess.run([binary] + list(params), cwd=cwd, env=ENV, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300, **kw)


def doc_text(binary):
    r = run(binary, ["--help"])
    assert r.returncode == 1 and r.stderr == "", (r.returncode, r.stderr)
    return r.stdout


def documented_defaults(text):
    """(section, name, default) of every parameter line; a heading is a line of one blank
    and a title. The rcv_txt line has its dots right after "=": no default."""
    section, out = "", []
    for line in text.splitlines():
        if re.match(r"^ \S", line):
            section = line.strip().rstrip(":")
        m = re.match(r"^   (\w+)=(\S*)(?: |$)", line)
        if m:
            default = "" if set(m.group(2)) <= {"."} else m.group(2)
            out.append((section, m.group(1), default))
    return out


def reported(stderr):
    """The "setting name=value" lines, the random layout's own report of its ranges, and
    the frequency estimate of the signature file (the word from_src)."""
    s = dict(re.findall(r": setting (\w+)=(.*)$", stderr, re.M))
    m = re.search(r" x\[(\S+) : (\S+)\]  z\[(\S+) : (\S+)\]", stderr)
    if m:
        s.update(zip(["xsrc1", "xsrc2", "zsrc1", "zsrc2"], m.groups()))
    m = re.search(r"start in time window  t\[(\S+) : (\S+)\]", stderr)
    if m:
        s.update(zip(["tsrc1", "tsrc2"], m.groups()))
    m = re.search(r"after time (\S+) the sources will not be active", stderr)
    if m:
        s["tactive"] = m.group(1)
    m = re.search(r"For wavelet\(s\) in file_src fmax = (\S+)", stderr)
    if m:
        s["from_src"] = m.group(1)
    return s


def number(text):
    try:
        return float(text)
    except ValueError:
        return text


def same(expected, actual):
    if isinstance(expected, str) or isinstance(actual, str):
        return str(expected) == str(actual)
    return math.isclose(expected, actual, rel_tol=1e-4, abs_tol=1e-6)


class Check:
    """Where a default is checked: in the named runs, against the reported `key` (the
    parameter's name unless given), expecting expect(default, namespace), or else the
    default evaluated over the run with the names of `words` taking their meaning there."""

    def __init__(self, *runs, key=None, expect=None, words=None):
        self.runs, self.key, self.expect, self.words = runs or ("base",), key, expect, words or {}

    def verify(self, test, fix, name, default):
        for r in self.runs:
            test.assertFalse([p for p in fix.runs[r] if p.startswith(name + "=")], "run %s gives %s" % (r, name))
            ns = dict(fix.namespace(r), **self.words)
            k = self.key or name
            test.assertTrue(k in ns, "run %s reports no %s: report it at verbose=2 or list it in EXCEPTIONS" % (r, k))
            want = fix.expected(default, ns) if self.expect is None else self.expect(number(default), ns)
            test.assertTrue(same(want, ns[k]), "run %s: the text says %s=%s (%r), the run has %s=%s"
                            % (r, name, default, want, k, ns[k]))


class SameAsGiven:
    """For a default the records do not keep: a run without the parameter must show
    what the same run with name=default shows (the lines of standard error matching
    `observe`, or all of them), and a run with another value must not."""

    def __init__(self, params, observe=None):
        self.params, self.observe = params, observe

    def verify(self, test, fix, name, default):
        def shown(extra):
            lines = fix.stderr(self.params + extra).splitlines()
            return [l for l in lines if re.search(self.observe, l)] if self.observe else lines

        other = "0" if default != "0" else "1"
        absent = shown([])
        test.assertTrue(absent, "the run shows nothing to compare")
        test.assertEqual(absent, shown(["%s=%s" % (name, default)]))
        test.assertNotEqual(absent, shown(["%s=%s" % (name, other)]),
                            "%s=%s changes nothing in this run: it cannot check the default" % (name, other))


class Fixture:
    """A scratch directory with input files, and the runs of one program in it."""

    def __init__(self, binary, runs, words, derive=lambda ns: ns):
        self.binary, self.runs, self.words, self.derive = binary, runs, words, derive
        self._tmp = tempfile.TemporaryDirectory(prefix="selfdoc_")
        self.path = self._tmp.name
        self._done = {}

    def stderr(self, params):
        key = tuple(params)
        if key not in self._done:
            r = run(self.binary, params, cwd=self.path)
            if r.returncode != 0:
                raise AssertionError("%s %s failed (%d):\n%s" % (self.binary, " ".join(params), r.returncode,
                                                                 r.stderr[-3000:]))
            self._done[key] = r.stderr
        return self._done[key]

    def namespace(self, name):
        params = self.runs[name]
        ns = dict(self.words)
        ns.update({k: number(v) for k, v in reported(self.stderr(params)).items()})
        for p in params:
            k, v = p.split("=", 1)
            if not k.startswith("file_"):
                ns[k] = number(v)
        return self.derive(ns)

    def expected(self, default, ns):
        try:
            return float(default)
        except ValueError:
            pass
        try:
            return eval(default, {"__builtins__": {}}, ns)  # the program's own text, over the run
        except (NameError, AttributeError, SyntaxError):
            return default  # a text default, e.g. a file name

    def cleanup(self):
        self._tmp.cleanup()


def check_defaults(test, fix, checks, exceptions):
    used = set()
    for section, name, default in documented_defaults(doc_text(fix.binary)):
        if default == "":
            continue  # a file, a list or a required value: nothing to hold against a run
        key = "%s:%s" % (section, name)
        if name in exceptions:
            used.add(name)
            continue
        used.add(key if key in checks else name)
        with test.subTest(parameter=key, default=default):
            checks.get(key, checks.get(name, Check())).verify(test, fix, name, default)
    test.assertEqual(set(checks) - used, set(), "checks of lines the text no longer has")
    test.assertEqual(set(exceptions) - used, set(), "exceptions for lines the text no longer has")


# ---- tremora --------------------------------------------------------------------------------

NX, NZ, DX, XMIN, ZMIN = 21, 15, 5.0, -50.0, -30.0
CP_MAX, NS, FILE_DT = 1500.0, 601, 0.0005
MODEL = ["file_cp=cp.su", "file_cs=cs.su", "file_den=ro.su"]
BASE = MODEL + ["file_src=src.su"]
RANDOM = MODEL + ["ischeme=1", "src_random=1", "dt=0.0005", "tmod=0.3"]

TREMORA_RUNS = {
    "base": BASE + ["verbose=2"],  # elastic, nothing else given
    "acoustic": BASE + ["ischeme=1", "verbose=2"],
    "visco": BASE + ["ischeme=4", "verbose=2"],
    "visco_qp": BASE + ["ischeme=4", "Qp=30", "verbose=2"],
    "npml": BASE + ["npml=12", "verbose=2"],
    "dt_given": BASE + ["dt=0.00025", "verbose=2"],
    "shots": BASE + ["nshot=2", "verbose=2"],
    "plane1": BASE + ["ischeme=1", "plane_wave=1", "verbose=2"],
    "plane3": BASE + ["ischeme=1", "plane_wave=1", "nsrc=3", "src_velo=2000", "verbose=2"],
    "plane30": BASE + ["ischeme=1", "plane_wave=1", "nsrc=3", "src_angle=30", "verbose=2"],
    "random": RANDOM + ["verbose=2"],
    "random_window": RANDOM + ["tsrc1=0.05", "tsrc2=0.2", "verbose=2"],
    "snap": BASE + ["tsnap2=0.2", "verbose=2"],
    "snap0": BASE + ["tsnap1=0", "verbose=2"],
    "zrcv": BASE + ["zrcv1=30", "verbose=2"],
    "circle": BASE + ["rrcv=20", "verbose=2"],
}

TREMORA_WORDS = {
    "dx": DX, "dz": DX,
    "xmin": XMIN, "xmax": XMIN + (NX - 1) * DX, "zmin": ZMIN, "zmax": ZMIN + (NZ - 1) * DX,
    "middle": XMIN + 0.5 * (NX - 1) * DX,
}


def nint(x):
    return int(math.floor(x + 0.5)) if x > 0 else int(math.ceil(x - 0.5))


def tremora_words(ns):
    """Words of the text that name what a run derives: one P wavelength at fmax in grid
    points, and the whole record in receiver samples."""
    ns["wavelength"] = nint(CP_MAX / ns["fmax"] / DX)
    ns["all"] = nint(ns["tmod"] / ns["dtrcv"]) + 1
    return ns


TREMORA_CHECKS = {
    # nt and dt of the signature file, also when the run's dt is another
    "tmod": Check("base", "dt_given", words={"nt": NS, "dt": FILE_DT}),
    "ntaper": Check("npml"),
    "Qp": Check("visco"),
    "Qs": Check("visco_qp"),
    "fw": Check("visco"),
    "sna_type_p": Check("acoustic"),
    "rec_type_p": Check("acoustic"),
    "dxshot": Check("shots"),
    "dzshot": Check("shots"),
    "PLANE WAVE SOURCE DEFINITION:nsrc": Check("plane1"),
    # start times p dx i with p = sin(src_angle)/src_velo
    "src_angle": Check("plane3", key="plane_wave_p", expect=lambda d, ns: math.sin(math.radians(d)) / 2000.0),
    "src_velo": Check("plane30", key="plane_wave_p", expect=lambda d, ns: math.sin(math.radians(30.0)) / d),
    "RANDOM SOURCE DEFINITION FOR SEISMIC INTERFEROMTERY:nsrc": Check("random"),
    "xsrc1": Check("random"), "xsrc2": Check("random"), "zsrc1": Check("random"), "zsrc2": Check("random"),
    "tsrc1": Check("random"), "tsrc2": Check("random"),
    "tactive": Check("random_window"),
    "tlength": Check("random_window"),
    # the start time and duration of every source, as the random layout lists them
    "length_random": SameAsGiven(RANDOM + ["nsrc=3", "tlength=0.05", "verbose=4"], observe=r"Random xsrc="),
    "tsnap1": Check("snap"), "tsnap2": Check("snap0"), "dtsnap": Check("snap"),
    "dxsnap": Check("snap"), "dzsnap": Check("snap"),
    "xsnap1": Check("snap"), "xsnap2": Check("snap"), "zsnap1": Check("snap"), "zsnap2": Check("snap"),
    "zrcv2": Check("zrcv"),
    # receiver i of a circle at angle i dphi from (oxrcv + rrcv, ozrcv)
    "oxrcv": Check("circle", key="xrcv1", expect=lambda d, ns: d + 20.0),
    "ozrcv": Check("circle", key="zrcv1", expect=lambda d, ns: d),
    "dphi": Check("circle", key="nrcv", expect=lambda d, ns: nint(360.0 / d)),
    # the report needs verbose; a run without it prints what verbose=0 prints
    "verbose": SameAsGiven(BASE),
}

# Defaults that no run can show, with the reason each.
TREMORA_EXCEPTIONS = {}


class TremoraDefaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fix = Fixture(TREMORA, TREMORA_RUNS, TREMORA_WORDS, tremora_words)
        d = cls.fix.path
        for name, v in (("cp.su", CP_MAX), ("cs.su", 800.0), ("ro.su", 1000.0)):
            hs = [dict(tracl=i + 1, trid=130, d1=DX, d2=DX, f1=ZMIN, f2=XMIN + i * DX) for i in range(NX)]
            su.write_su(os.path.join(d, name), hs, np.full((NX, NZ), v, np.float32))
        t = np.arange(NS) * FILE_DT
        a = (np.pi * 9.0 * (t - 0.15)) ** 2
        su.write_su(os.path.join(d, "src.su"), [dict(tracl=1, dt=int(round(FILE_DT * 1e6)), d1=FILE_DT)],
                    ((1 - 2 * a) * np.exp(-a)).astype(np.float32)[None, :])

    @classmethod
    def tearDownClass(cls):
        cls.fix.cleanup()

    def test_every_documented_default_is_the_run_s(self):
        check_defaults(self, self.fix, TREMORA_CHECKS, TREMORA_EXCEPTIONS)

    def test_fmax_without_a_signature_file_is_the_one_the_text_names(self):
        m = re.search(r"^   fmax=from_src .*\((\S+) without file_src\)", doc_text(TREMORA), re.M)
        self.assertTrue(m, "the fmax line names no value without file_src")
        self.assertEqual(float(m.group(1)), self.fix.namespace("random")["fmax"])


# ---- ondulis --------------------------------------------------------------------------------

ONDULIS_INPUTS = ["file_tinv=tinv.su", "file_shot=shot.su", "file_green=green.su"]
ONDULIS_RUNS = {"base": ONDULIS_INPUTS + ["verbose=2"]}
ONDULIS_CHECKS = {"verbose": SameAsGiven(ONDULIS_INPUTS)}
ONDULIS_EXCEPTIONS = {}


class OndulisDefaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fix = Fixture(ONDULIS, ONDULIS_RUNS, {})
        d = cls.fix.path
        grid = np.arange(-20, 21, 10.0)
        sv = fm.Survey(grid, dt=0.004, nt=64, c=1500.0, fp=20.0)
        foci = [(0.0, 30.0)]
        fm.write_focal(os.path.join(d, "tinv.su"), np.array([sv.direct(a, b) for a, b in foci]), grid, foci, sv.dt)
        R, xs = sv.reflection([(60.0, 0.5)], xs=np.array([-10.0, 0.0, 10.0]))
        fm.write_shots(os.path.join(d, "shot.su"), R, xs, grid, sv.dt)

    @classmethod
    def tearDownClass(cls):
        cls.fix.cleanup()

    def test_every_documented_default_is_the_run_s(self):
        check_defaults(self, self.fix, ONDULIS_CHECKS, ONDULIS_EXCEPTIONS)


# ---- help words -----------------------------------------------------------------------------

def on_terminal(binary, params):
    """Standard input and output on a pseudo-terminal, standard error a pipe: the pager
    then writes the text to the pipe unpaged."""
    master, slave = pty.openpty()
    try:
        r = subprocess.run([binary] + params, stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=ENV,
                           timeout=60)
    finally:
        os.close(slave)
        os.close(master)
    return r.returncode, r.stderr.decode(errors="replace")


class Help(unittest.TestCase):
    CASES = [
        (TREMORA, ["file_cp=model.su", "tmod=1"], "parameter file_cp required!",
         " tremora - elastic acoustic finite difference wavefield modeling "),
        (ONDULIS, ["file_shot=R.su", "niter=2"], "file_tinv and file_shot cannot be both input pipe",
         " ONDULIS - Iterative Green's function and focusing functions retrieval"),
    ]

    def test_help_words_write_the_whole_text_to_a_pipe(self):
        for binary, params, _, title in self.CASES:
            text = doc_text(binary)
            self.assertIn(title + "\n", text)
            self.assertTrue(text.endswith("\n"))
            for args in (["-h"], ["help"], params + ["--help"], ["help"] + params):
                with self.subTest(binary=os.path.basename(binary), args=args):
                    r = run(binary, args)
                    self.assertEqual((r.returncode, r.stdout, r.stderr), (1, text, ""))

    def test_help_words_on_a_terminal_page_the_text_as_a_bare_run_does(self):
        for binary, params, _, _ in self.CASES:
            text = doc_text(binary)
            status, paged = on_terminal(binary, [])
            self.assertEqual((status, paged), (1, text))
            for args in (["--help"], ["-h"], params + ["help"]):
                with self.subTest(binary=os.path.basename(binary), args=args):
                    self.assertEqual(on_terminal(binary, args), (1, text))

    def test_without_a_terminal_a_bare_run_still_checks_its_parameters(self):
        for binary, _, message, _ in self.CASES:
            with self.subTest(binary=os.path.basename(binary)):
                r = run(binary, [])
                self.assertEqual((r.returncode, r.stdout), (1, ""))
                self.assertIn(message, r.stderr)


if __name__ == "__main__":
    unittest.main()
