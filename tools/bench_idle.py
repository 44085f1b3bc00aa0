#!/usr/bin/env python3
"""Idle wake-ups: the program's context switches (voluntary + involuntary,
from /proc/PID/status) over 5 s while it sits idle in its main window, in a
plain pseudo-terminal, for varno and cfdisk on the same 64 MiB image.
Prints the figures; asserts nothing.

usage: tools/bench_idle.py [path/to/varno] [seconds]
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_plain_pty  # noqa: E402


def switches(pid):
    total = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def idle_wakeups(argv, ready, seconds, term="xterm-256color"):
    env = {"TERM": term, "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    out = b""
    try:
        deadline = time.monotonic() + 10
        while ready not in bench_plain_pty.visible(out) and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.05)[0]:
                out += os.read(fd, 65536)
        time.sleep(0.5)
        before = switches(pid)
        time.sleep(seconds)
        return switches(pid) - before
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def main():
    varno = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "varno"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    work = tempfile.mkdtemp(prefix="varno-bench-idle-")
    try:
        image = os.path.join(work, "disk.img")
        bench_plain_pty.make_image(image, 64 << 20)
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
