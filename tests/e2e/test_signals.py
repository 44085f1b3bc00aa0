#!/usr/bin/env python3
"""SIGTERM, SIGINT and SIGHUP at random moments of the real program in a
pseudo-terminal: while it starts (the toolkit setting the terminal up, the
first window) and all through "/FASTINST" (its disk writes slowed down by a
preloaded library). Every run must end with the exit code 128 + N, not be
killed or aborted, give the terminal back when it had taken it, and leave
the boot track either as it was or completely installed.

The moment is counted from the instant the program has its handler in
place (SigCgt in /proc/PID/status), the first thing its main does; before
that only the dynamic loader runs.

usage: test_signals.py VARNO_BINARY SLOW_WRITE_LIBRARY [unittest args]
Runs per case: VARNO_SIGNAL_RUNS (default 40). A seed for the moments:
VARNO_SIGNAL_SEED.
"""
import collections
import fcntl
import os
import pty
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))
SLOW_WRITE = os.path.abspath(os.environ.get("VARNO_SLOW_WRITE_LIB") or sys.argv.pop(1))
RUNS = int(os.environ.get("VARNO_SIGNAL_RUNS", "40"))
SEED = int(os.environ.get("VARNO_SIGNAL_SEED", str(int(time.time()))))
SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
TRACK = 17 * 512
# The toolkit's "enter/leave the alternate screen" (smcup/rmcup of xterm).
ENTER, LEAVE = b"\x1b[?1049h", b"\x1b[?1049l"


def Name(sig):
    return signal.Signals(sig).name if sig else "none"


def make_image(path):
    with open(path, "wb") as f:
        f.truncate(64 << 20)
    subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", path],
                   input="label: dos\n2048,40960,83,*\n", text=True, capture_output=True,
                   check=True)


def track(path):
    with open(path, "rb") as f:
        return f.read(TRACK)


def catches(pid, sig):
    """Whether the process has a handler of its own for sig."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) >> (sig - 1) & 1)
    except OSError:
        pass
    return False


class Run:
    """One run of the program in a pseudo-terminal of 80 x 25 that answers
    nothing; the output is drained all the time."""

    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.output = b""
        self.status = None

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while self.status is None:
            left = deadline - time.monotonic()
            r, _, _ = select.select([self.fd], [], [], max(0.0, min(left, 0.01)))
            if r:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    pass
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
            if left <= 0:
                break

    def wait_for_handler(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not catches(self.pid, signal.SIGTERM):
            if time.monotonic() > deadline or self.status is not None:
                return False
            self.pump(0.0005)
        return True

    def end(self, timeout=30.0):
        self.pump(timeout)
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            os.close(self.fd)
            return None
        try:  # what is still in the pipe
            while True:
                r, _, _ = select.select([self.fd], [], [], 0.05)
                if not r:
                    break
                data = os.read(self.fd, 65536)
                if not data:
                    break
                self.output += data
        except OSError:
            pass
        os.close(self.fd)
        return os.waitstatus_to_exitcode(self.status)


class SignalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="signals-e2e-")
        self.random = random.Random(SEED)
        self.env = {"TERM": "xterm-256color", "LANG": "C.UTF-8",
                    "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp}

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def one_run(self, image, floppy, word, env, latest):
        """Starts the program, sends a random one of the three signals at a
        random moment up to `latest` seconds after its handler is in place;
        returns (signal or 0 when the program had ended before, exit code,
        output, moment)."""
        argv = [VARNO, "--disk=" + image, "--floppy=" + floppy] + ([word] if word else [])
        run = Run(argv, env)
        self.assertTrue(run.wait_for_handler(), "the program never took the signals")
        sig = self.random.choice(SIGNALS)
        moment = self.random.uniform(0.0, latest)
        run.pump(moment)
        if run.status is not None:
            sig = 0
        else:
            os.kill(run.pid, sig)
        code = run.end()
        return sig, code, run.output, moment

    def check_terminal(self, output, label):
        if ENTER in output:
            self.assertGreater(output.rfind(LEAVE), output.rfind(ENTER),
                               label + ": the alternate screen was not left")

    def report(self, name, seen):
        sys.stderr.write("%s: %d runs (seed %d), exits %s\n" % (
            name, sum(seen.values()), SEED,
            ", ".join("%s: %d" % (k, v) for k, v in sorted(seen.items()))))

    def test_a_signal_while_the_program_starts_ends_it_with_its_code(self):
        image = os.path.join(self.tmp, "disk.img")
        floppy = os.path.join(self.tmp, "A")
        os.mkdir(floppy)
        make_image(image)
        before = track(image)
        seen = collections.Counter()
        for i in range(RUNS):
            sig, code, output, moment = self.one_run(image, floppy, None, self.env, 0.6)
            label = "run %d, %s after %.3f s (VARNO_SIGNAL_SEED=%d)" % (i, Name(sig), moment, SEED)
            seen["%s->%s" % (Name(sig), code)] += 1
            self.assertNotEqual(sig, 0, label + ": the program ended by itself")
            self.assertEqual(code, 128 + sig, label)
            self.check_terminal(output, label)
            self.assertEqual(track(image), before, label + ": the disk changed")
        self.report("start", seen)

    def test_a_signal_during_fastinst_ends_it_with_its_code_and_a_whole_track(self):
        image = os.path.join(self.tmp, "disk.img")
        floppy = os.path.join(self.tmp, "A")
        os.mkdir(floppy)
        make_image(image)
        before = track(image)
        env = dict(self.env, LD_PRELOAD=SLOW_WRITE, VARNO_SLOW_WRITE_SUFFIX="/disk.img",
                   VARNO_SLOW_WRITE_MS="40")
        # The whole /FASTINST once without a signal: the installed track, and
        # how long it runs from the handler on (the moments fall inside).
        os.mkdir(os.path.join(self.tmp, "ref"))
        reference = os.path.join(self.tmp, "ref", "disk.img")
        shutil.copyfile(image, reference)
        ref = Run([VARNO, "--disk=" + reference, "--floppy=" + floppy, "/FASTINST"], env)
        self.assertTrue(ref.wait_for_handler())
        started = time.monotonic()
        self.assertEqual(ref.end(), 0)
        duration = time.monotonic() - started
        installed = track(reference)
        self.assertNotEqual(installed, before, "/FASTINST wrote nothing")
        seen = collections.Counter()
        outcomes = collections.Counter()
        for i in range(RUNS):
            with open(image, "r+b") as f:
                f.write(before)
            # Every other run in the first milliseconds: the start before the
            # installation's first write, which is short without a window.
            latest = 0.9 * duration if i % 2 == 0 else 0.015
            sig, code, output, moment = self.one_run(image, floppy, "/FASTINST", env, latest)
            label = "run %d, %s after %.3f s (VARNO_SIGNAL_SEED=%d)" % (i, Name(sig), moment, SEED)
            seen["%s->%s" % (Name(sig), code)] += 1
            now = track(image)
            outcomes["old" if now == before else "new" if now == installed else "torn"] += 1
            # A run that had ended before its moment installed and ended with 0.
            self.assertEqual(code, 128 + sig if sig else 0, label)
            self.assertTrue(now in (before, installed), label + ": the track is torn")
            self.check_terminal(output, label)
        self.report("/FASTINST", seen)
        sys.stderr.write("/FASTINST: %.3f s from the handler to the end; track afterwards %s\n"
                         % (duration, dict(outcomes)))
        hit = sum(v for k, v in seen.items() if not k.startswith("none"))
        self.assertGreater(hit, RUNS // 2, "too few runs were hit by their signal")


if __name__ == "__main__":
    unittest.main()
