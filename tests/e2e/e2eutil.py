"""Shared bits of the end-to-end tests: fixtures, built images, skipping."""

import os
import shutil
import subprocess
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE_SRC = os.path.join(HERE, "fixtures")

_assembled = {}
_asm_dir = None
_asm_lock = threading.Lock()


def fixture(name):
    """Path of the assembled fixture `name` (e.g. "probe").

    CTest passes the build's fixture directory in VARNO_E2E_FIXTURES; run by
    hand, the fixture is assembled with nasm into a temporary directory.
    """
    built = os.environ.get("VARNO_E2E_FIXTURES")
    if built:
        path = os.path.join(built, name + ".bin")
        if not os.path.exists(path):
            raise FileNotFoundError(path)
        return path
    with _asm_lock:
        return _assemble(name)


def _assemble(name):
    if name not in _assembled:
        global _asm_dir
        if _asm_dir is None:
            _asm_dir = tempfile.mkdtemp(prefix="varno-fixtures-")
            import atexit
            atexit.register(shutil.rmtree, _asm_dir, True)
        out = os.path.join(_asm_dir, name + ".bin")
        subprocess.run(["nasm", "-f", "bin", "-o", out,
                        os.path.join(FIXTURE_SRC, name + ".asm")], check=True)
        _assembled[name] = out
    return _assembled[name]


def fixture_bytes(name):
    with open(fixture(name), "rb") as f:
        return f.read()
