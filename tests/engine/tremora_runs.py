"""Helpers of the end-to-end tests: model and signature fixtures written with
numpy through the independent SU writer, and runs of the tremora program."""

import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.environ.get("TEST_TOOLS_DIR", os.path.join(os.path.dirname(__file__), "..", "tools")))
import su_reader as su  # noqa: E402

TREMORA = os.environ.get("TREMORA_BIN", "tremora")


def write_model(path, values, dx):
    """values[ix, iz]: one trace per x, one sample per depth."""
    values = np.asarray(values, np.float32)
    hs = [dict(tracl=i + 1, trid=130, d1=dx, d2=dx, f1=0.0, f2=i * dx, gx=int(round(i * dx * 1000)),
               scalco=-1000) for i in range(values.shape[0])]
    su.write_su(path, hs, values)


def ricker(t, f, t0):
    a = (np.pi * f * (t - t0)) ** 2
    return (1 - 2 * a) * np.exp(-a)


def write_wavelet(path, dt, ns, f=15.0, t0=0.1):
    t = np.arange(ns) * dt
    su.write_su(path, [dict(tracl=1, dt=int(round(dt * 1e6)), d1=dt)], ricker(t, f, t0).astype(np.float32)[None, :])


class Workdir:
    """A scratch directory with a model and a signature in it."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tremora_e2e_")
        self.path = self._tmp.name

    def file(self, name):
        return os.path.join(self.path, name)

    def run(self, *params, threads=None, check=True):
        env = dict(os.environ)
        # the test machine is shared: threads that sleep at barriers keep a
        # crowded machine usable (the results do not depend on it)
        env["OMP_WAIT_POLICY"] = "passive"
        if threads is not None:
            env["OMP_NUM_THREADS"] = str(threads)
        r = subprocess.run([TREMORA] + list(params), cwd=self.path, capture_output=True, text=True, env=env,
                           timeout=600)
        if check and r.returncode != 0:
            raise AssertionError("tremora failed (%d):\n%s" % (r.returncode, r.stderr[-3000:]))
        return r

    def read(self, name):
        return su.read_su(self.file(name))

    def cleanup(self):
        self._tmp.cleanup()
