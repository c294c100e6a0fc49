#!/usr/bin/python3
"""The README's commands, run the way a newcomer pastes them.

The example job runs first, at its full size, with the programs of this build.
Then every indented block of README.md is dealt with by the one entry of
BLOCKS that matches it: command blocks run in README order in one shell, as
one terminal session, from a fresh HOME at the top of a stand-in clone whose
build/ is this build and whose out/example/ is a copy of the job's outputs;
after each, the test looks at what it wrote and where the shell stands.  The
sample of the job's last lines and its ondulis.par are held against what the
job printed and wrote.  Blocks no test can run say why.  A README block that
no entry matches, or an entry that matches no block, fails the test: a new
command is never skipped unnoticed, and each one says what it must write.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(ROOT, "tests", "tools")))
from su_reader import read_su  # noqa: E402
from pictures import check_png  # noqa: E402

PROGRAMS = ("tremora", "ondulis", "layered_model")
SAMPLE_DIR = "/home/me/tremora/out/example"  # the output folder in the README's sample lines
ONDULIS_OUTPUTS = ("G.su", "Gmin.su", "Gplus.su", "f1plus.su", "f1min.su", "f2.su")

# (pattern the block matches, what the test does with it, why not run / which check)
BLOCKS = [
    (r"\Asudo apt-get update\n", "skip", "needs root; its package list is held against .ci/run's"),
    (r"\A\./run_example\.sh\Z", "skip", "builds with every core in the clone; the job runs here as "
                                        "examples/pipeline.sh with this build's programs"),
    (r"\A\./run_tests\.sh\Z", "skip", "this suite"),
    (r"\Abench/run_bench\.sh ", "skip", "benchmarks: minutes on an idle machine, with FFTW and OpenBLAS"),
    (r"\Acomparison: correlation ", "compare", "job_output"),
    (r"\Afile_shot=", "compare", "ondulis_par"),
    (r"\Acmake --install build ", "shell", "installed_on_path"),
    (r"\Acd out/example\Z", "shell", "in_the_job_folder"),
    (r"\Alayered_model nx=641 ", "shell", "the_job_model"),
    (r'savefig\("G\.png"', "python", "g_picture"),
    (r"\Atremora .*file_snap=snap\.su", "shell", "snapshots"),
    (r'savefig\("snapshot\.png"', "python", "snapshot_picture"),
    (r"\Atremora .*file_rcv=shot\.su", "shell", "the_wide_shot"),
    (r"\Aondulis par=ondulis\.par\n", "shell", "ondulis_runs"),
]


def indented_blocks(text):
    """Indented code blocks of Markdown text, each without its own indent.

    A block starts after a blank line with a line indented by four spaces or
    more (deeper inside a list item) and runs, across blank lines, while the
    lines keep that indent."""
    lines = text.split("\n")
    blocks, i = [], 0
    while i < len(lines):
        indent = len(lines[i]) - len(lines[i].lstrip(" "))
        if lines[i].strip() and indent >= 4 and (i == 0 or not lines[i - 1].strip()):
            j = i
            while j < len(lines) and (not lines[j].strip() or lines[j].startswith(" " * indent)):
                j += 1
            body = [line[indent:] for line in lines[i:j]]
            while not body[-1].strip():
                body.pop()
            blocks.append("\n".join(body))
            i = j
        else:
            i += 1
    return blocks


def matches(block):
    return [entry for entry in BLOCKS if re.search(entry[0], block, re.S)]


def read_text(path):
    with open(path) as f:
        return f.read()


def file_listing(path):
    """Relative path -> (mtime, size) of every file in a listing of find's."""
    out = {}
    for line in read_text(path).splitlines():
        name, mtime, size = line.rsplit(" ", 2)
        out[os.path.normpath(name)] = (mtime, size)
    return out


class Readme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(ROOT, "README.md")) as f:
            cls.blocks = indented_blocks(f.read())
        cls.tmp = tempfile.mkdtemp(prefix="e2e_readme_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)  # also when set-up fails
        cls.job = os.path.join(cls.tmp, "job")
        r = subprocess.run([os.path.join(ROOT, "examples", "pipeline.sh"), cls.job,
                            "--tremora", os.environ["TREMORA_BIN"], "--ondulis", os.environ["ONDULIS_BIN"],
                            "--layered-model", os.environ["LAYERED_MODEL_BIN"]],
                           capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
        if r.returncode != 0:
            raise AssertionError("the example job failed:\n%s\n%s" % (r.stdout, r.stderr))
        cls.job_stdout = r.stdout
        cls.clone = os.path.join(cls.tmp, "clone")
        os.makedirs(os.path.join(cls.clone, "out"))
        shutil.copytree(cls.job, os.path.join(cls.clone, "out", "example"))
        os.symlink(os.environ["README_BUILD_DIR"], os.path.join(cls.clone, "build"))
        cls.home = os.path.join(cls.clone, "home")
        os.mkdir(cls.home)
        cls.run_commands()

    @classmethod
    def run_commands(cls):
        """All command blocks in one shell; after each, where it stands and the files below the clone."""
        state = os.path.join(cls.tmp, "state")
        os.mkdir(state)
        cls.commands = []
        for b in cls.blocks:
            m = matches(b)
            if len(m) == 1 and m[0][1] in ("shell", "python"):
                cls.commands.append((b, m[0]))

        def record(n):
            return ('pwd >"{s}/{n}.cwd"\n'
                    'for p in {progs}; do command -v $p || echo -; done >"{s}/{n}.which"\n'
                    '(cd "{root}" && find . -type f -printf "%p %T@ %s\\n") >"{s}/{n}.files"\n'
                    .format(s=state, n=n, progs=" ".join(PROGRAMS), root=cls.clone))

        script = ["set -eo pipefail", 'cd "%s"' % cls.clone, record(0)]
        for n, (block, (_, how, _)) in enumerate(cls.commands, 1):
            body = block if how == "shell" else "/usr/bin/python3 - <<'README_PYTHON'\n%s\nREADME_PYTHON" % block
            script.append('{\n%s\n} >"%s/%d.out" 2>&1 </dev/null' % (body, state, n))
            script.append(record(n))
        # a newcomer's shell: a fresh HOME, none of the suite's Python paths
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        env["HOME"] = cls.home
        r = subprocess.run(["bash", "-c", "\n".join(script)], env=env, capture_output=True, text=True,
                           timeout=600)
        cls.runs = []
        for n in range(len(cls.commands) + 1):
            if not os.path.exists(os.path.join(state, "%d.cwd" % n)):
                raise AssertionError("README block failed (status %d):\n%s\n--- it printed:\n%s%s"
                                     % (r.returncode, cls.commands[n - 1][0],
                                        read_text(os.path.join(state, "%d.out" % n))[-3000:], r.stderr))
            run = dict(cwd=read_text(os.path.join(state, "%d.cwd" % n)).strip(),
                       which=dict(zip(PROGRAMS, read_text(os.path.join(state, "%d.which" % n)).split())),
                       files=file_listing(os.path.join(state, "%d.files" % n)))
            if n > 0:
                before = cls.runs[-1]["files"]
                run["written"] = {p for p, st in run["files"].items() if before.get(p) != st}
                run["gone"] = set(before) - set(run["files"])
            cls.runs.append(run)

    # -------------------------------------------------------------- helpers

    def job_file(self, name):
        with open(os.path.join(self.job, name), "rb") as f:
            return f.read()

    def example_file(self, name):
        with open(os.path.join(self.clone, "out", "example", name), "rb") as f:
            return f.read()

    def assertWrote(self, run, *names):
        # caches such as matplotlib's font list are the tools' own business
        written = {p for p in run["written"] if not p.startswith(("home/.cache/", "home/.config/"))}
        self.assertEqual(run["gone"], set())
        self.assertEqual(written, {os.path.join("out", "example", n) for n in names})

    def assertSameAsJob(self, *names):
        for name in names:
            self.assertTrue(self.example_file(name) == self.job_file(name), "%s differs from the job's" % name)

    # -------------------------------------------------------------- the blocks

    def test_every_block_has_one_entry_and_every_entry_one_block(self):
        for b in self.blocks:
            self.assertEqual(len(matches(b)), 1, "README block needs one entry in BLOCKS of %s:\n%s"
                             % (os.path.basename(__file__), b))
        for pattern, _, _ in BLOCKS:
            hits = [b for b in self.blocks if re.search(pattern, b, re.S)]
            self.assertEqual(len(hits), 1, "entry %r matches %d README blocks" % (pattern, len(hits)))

    def test_the_set_up_line_installs_what_ci_installs(self):
        block = [b for b in self.blocks if b.startswith("sudo apt-get update\n")][0]
        lines = block.split("\n")
        self.assertEqual(len(lines), 2, block)
        self.assertTrue(lines[1].startswith("sudo apt-get install -y "), block)
        with open(os.path.join(ROOT, ".ci", "run")) as f:
            ci = re.search(r'^pkgs="([^"]*)"', f.read(), re.M).group(1).split()
        self.assertEqual(sorted(lines[1].split()[4:]), sorted(ci))

    def test_compared_blocks_are_what_the_job_printed_and_wrote(self):
        for block in self.blocks:
            m = matches(block)
            if len(m) == 1 and m[0][1] == "compare":
                with self.subTest(m[0][2]):
                    getattr(self, m[0][2])(block)

    def job_output(self, block):
        """The sample lines appear in the job's output in their order; '...' stands for lines left out."""
        got = self.job_stdout.split("\n")
        at, adjacent = 0, False
        for want in block.replace(SAMPLE_DIR, os.path.realpath(self.job)).split("\n"):
            if want.strip() == "...":
                adjacent = False
                continue
            rest = got[at:at + 1] if adjacent else got[at:]
            self.assertTrue(want in rest, "README sample line not in the job's output:\n%s\n--- the job printed:\n%s"
                            % (want, self.job_stdout))
            at += rest.index(want) + 1
            adjacent = True
        # the README sends a reader to these pictures first
        for name in ("comparison.png", "traces.png"):
            check_png(self, os.path.join(self.job, name), min_side=500)

    def ondulis_par(self, block):
        self.assertEqual(block + "\n", self.job_file("ondulis.par").decode())

    def test_command_blocks_run_and_write_what_the_readme_says(self):
        for (block, (_, _, check)), run in zip(self.commands, self.runs[1:]):
            with self.subTest(check):
                getattr(self, check)(run)

    def installed_on_path(self, run):
        bindir = os.path.join(self.home, ".local", "bin")
        self.assertEqual(run["written"], {os.path.join("home", ".local", "bin", p) for p in PROGRAMS})
        self.assertEqual(run["which"], {p: os.path.join(bindir, p) for p in PROGRAMS})

    def in_the_job_folder(self, run):
        self.assertEqual(run["cwd"], os.path.join(self.clone, "out", "example"))
        self.assertWrote(run)

    def the_job_model(self, run):
        self.assertWrote(run, "model_cp.su", "model_ro.su")
        self.assertSameAsJob("model_cp.su", "model_ro.su")

    def the_wide_shot(self, run):
        # "shot_rp.su, the same file as the job's: 321 traces of 701 samples at 2 ms"
        self.assertWrote(run, "shot_rp.su")
        self.assertSameAsJob("shot_rp.su")
        hdrs, data = read_su(os.path.join(self.clone, "out", "example", "shot_rp.su"))
        self.assertEqual(data.shape, (321, 701))
        self.assertEqual(hdrs[0]["d1"], np.float32(0.002))

    def snapshots(self, run):
        # "one panel per snapshot time (fldr 1, 2, ...), one trace per x and one sample per depth"
        self.assertWrote(run, "snap_sp.su")
        hdrs, data = read_su(os.path.join(self.clone, "out", "example", "snap_sp.su"))
        self.assertEqual(data.shape, (3 * 641, 171))
        self.assertEqual([h["fldr"] for h in hdrs], [1] * 641 + [2] * 641 + [3] * 641)
        self.assertEqual([(hdrs[0][k]) for k in ("d1", "f1", "d2", "f2")], [5.0, 0.0, 5.0, 0.0])

    def g_picture(self, run):
        self.assertWrote(run, "G.png")
        check_png(self, os.path.join(self.clone, "out", "example", "G.png"))

    def snapshot_picture(self, run):
        self.assertWrote(run, "snapshot.png")
        check_png(self, os.path.join(self.clone, "out", "example", "snapshot.png"))

    def ondulis_runs(self, run):
        # the job's six files again, then only G1.su, one iteration's G
        self.assertWrote(run, "G1.su", *ONDULIS_OUTPUTS)
        self.assertSameAsJob(*ONDULIS_OUTPUTS)
        _, g1 = read_su(os.path.join(self.clone, "out", "example", "G1.su"))
        _, g = read_su(os.path.join(self.clone, "out", "example", "G.su"))
        self.assertEqual(g1.shape, g.shape)
        self.assertFalse(np.array_equal(g1, g))


if __name__ == "__main__":
    unittest.main()
