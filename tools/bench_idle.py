#!/usr/bin/env python3
"""Idle wake-ups: the program's context switches (voluntary + involuntary,
from /proc/PID/status) over 5 s while it sits idle in its main window, in a
plain pseudo-terminal, for varno and cfdisk on the same 64 MiB image.
Prints the figures; asserts nothing.

usage: tools/bench_idle.py [path/to/varno] [seconds]
"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2eutil import make_image  # noqa: E402
from ptyharness import PtyProgram, context_switches  # noqa: E402


def idle_wakeups(argv, ready, seconds, term="xterm-256color"):
    run = PtyProgram(argv, term)
    try:
        run.wait_for(ready, 10)
        time.sleep(0.5)
        before = context_switches(run.pid)
        time.sleep(seconds)
        return context_switches(run.pid) - before
    finally:
        run.kill()


def main():
    varno = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "varno"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    work = tempfile.mkdtemp(prefix="varno-bench-idle-")
    try:
        image = os.path.join(work, "disk.img")
        make_image(image, 64 << 20)
        os.mkdir(os.path.join(work, "A"))
        print("idle wake-ups over %.0f s (context switches), plain pseudo-terminal" % seconds)
        print("varno  %6d" % idle_wakeups([varno, "--disk=" + image, "--floppy=" + os.path.join(work, "A")],
                                          b"Statusbericht", seconds))
        if shutil.which("cfdisk"):
            print("cfdisk %6d" % idle_wakeups(["cfdisk", image], b"Device", seconds))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
