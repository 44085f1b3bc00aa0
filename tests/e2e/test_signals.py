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
import os
import random
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2eutil import make_image, track  # noqa: E402
from ptyharness import PtyProgram  # noqa: E402

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))
SLOW_WRITE = os.path.abspath(os.environ.get("VARNO_SLOW_WRITE_LIB") or sys.argv.pop(1))
RUNS = int(os.environ.get("VARNO_SIGNAL_RUNS", "40"))
SEED = int(os.environ.get("VARNO_SIGNAL_SEED", str(int(time.time()))))
SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# The toolkit's "enter/leave the alternate screen" (smcup/rmcup of xterm).
ENTER, LEAVE = b"\x1b[?1049h", b"\x1b[?1049l"


def Name(sig):
    return signal.Signals(sig).name if sig else "none"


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


def wait_for_handler(run, timeout=10.0):
    """Whether the program took SIGTERM (its handler in place) within timeout."""
    deadline = time.monotonic() + timeout
    while not catches(run.pid, signal.SIGTERM):
        if time.monotonic() > deadline or run.status is not None:
            return False
        run.pump(0.0005)
    return True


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
        run = PtyProgram(argv, env=env)
        self.assertTrue(wait_for_handler(run), "the program never took the signals")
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
        make_image(image, 64 << 20, "label: dos\n2048,40960,83,*\n")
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
        make_image(image, 64 << 20, "label: dos\n2048,40960,83,*\n")
        before = track(image)
        env = dict(self.env, LD_PRELOAD=SLOW_WRITE, VARNO_SLOW_WRITE_SUFFIX="/disk.img",
                   VARNO_SLOW_WRITE_MS="40")
        # The whole /FASTINST once without a signal: the installed track, and
        # how long it runs from the handler on (the moments fall inside).
        os.mkdir(os.path.join(self.tmp, "ref"))
        reference = os.path.join(self.tmp, "ref", "disk.img")
        shutil.copyfile(image, reference)
        ref = PtyProgram([VARNO, "--disk=" + reference, "--floppy=" + floppy, "/FASTINST"], env=env)
        self.assertTrue(wait_for_handler(ref))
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
