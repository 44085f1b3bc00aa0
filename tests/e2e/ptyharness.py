"""A program in a pseudo-terminal of its own, without tmux or screen
(Python 3 stdlib): the end-to-end tests of the terminal and of the signals,
and the benchmarks in tools/, run the program (and its peers) through it.

The terminal is 80 x 25 and answers nothing unless `answer` is given: a
function from each chunk of output to the bytes to send back (b"" for
none). Everything the program wrote is kept in `output`; visible() is that
output without its escape sequences, as a test looks for texts in it.
"""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time

# CSI, OSC (ended by BEL or ST), DCS, charset choices, other two-byte
# escapes, and the control characters that draw nothing.
ESCAPES = re.compile(rb"\x1b\[[0-9;?<=>!]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(\x07|\x1b\\)|"
                     rb"\x1bP[^\x1b]*\x1b\\|\x1b[()*+][0-9A-Za-z]|\x1b[ -/]*[0-~]|[\x00-\x08\x0e\x0f]")


def visible(raw):
    """raw without its escape sequences."""
    return ESCAPES.sub(b"", raw)


def plain_env(term, home=None):
    """The environment of a user's start under TERM=term: UTF-8, PATH, HOME."""
    return {"TERM": term, "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home or os.environ.get("HOME", "/tmp")}


def context_switches(pid):
    """Voluntary and involuntary context switches of a process so far."""
    total = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


class PtyProgram:
    """argv started in a fresh pseudo-terminal of rows x columns, with env
    (default: plain_env(term)) as its whole environment."""

    def __init__(self, argv, term="xterm-256color", env=None, answer=None, rows=25, columns=80):
        if env is None:
            env = plain_env(term)
        size = struct.pack("HHHH", rows, columns, 0, 0)
        self.started = time.monotonic()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, size)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, size)
        self.answer = answer
        self.output = b""
        self.status = None  # the wait status once the program has ended
        self.closed = False

    def read(self, timeout):
        """One read of what the program wrote within timeout seconds: the
        bytes, None when nothing came, b"" when the terminal has closed."""
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return None
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return b""
        if chunk and self.answer:
            reply = self.answer(chunk)
            if reply:
                os.write(self.fd, reply)
        self.output += chunk
        return chunk

    def wait_for(self, text, timeout=10.0, since=0):
        """Whether text became visible in the output from byte `since` on
        within timeout seconds (False as well when the terminal closed)."""
        deadline = time.monotonic() + timeout
        while text not in visible(self.output[since:]):
            left = deadline - time.monotonic()
            if left <= 0 or self.read(min(left, 0.05)) == b"":
                return False
        return True

    def send(self, data):
        os.write(self.fd, data)

    def pump(self, seconds):
        """Reads for `seconds`, or until the program has ended."""
        deadline = time.monotonic() + seconds
        while self.status is None:
            left = deadline - time.monotonic()
            self.read(max(0.0, min(left, 0.01)))
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
            if left <= 0:
                break

    def end(self, timeout=30.0):
        """Waits up to timeout seconds for the program to end, reading what
        it writes; its exit code, or None when it had to be killed."""
        self.pump(timeout)
        if self.status is None:
            self.kill()
            return None
        while self.read(0.05):  # what is still in the pipe
            pass
        self._close()
        return os.waitstatus_to_exitcode(self.status)

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            _, self.status = os.waitpid(self.pid, 0)
        self._close()

    def _close(self):
        if not self.closed:
            os.close(self.fd)
            self.closed = True
