"""Drive qemu-system-i386 as a real PC BIOS for end-to-end boot tests.

Python 3 standard library only. Every QemuVm runs in its own temporary
directory with its own copy of the disk image, its own QMP socket and its own
debug-console log, so tests may run in parallel. Leaving the `with` block (or
calling close()) always ends the QEMU process and removes the directory.

    with QemuVm(disk="disk.img") as vm:
        vm.wait_screen("Boot-Men\u00fc")
        vm.send_key("2")
        vm.wait_debugcon("MARK END")
        vm.quit()                      # the image copy is flushed now
        sector1 = vm.read_disk(0, 512)

The text screen is read from physical memory B8000h (80 x 25 cells,
character byte then attribute byte) and decoded from code page 437.
"""

import atexit
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

QEMU = os.environ.get("VARNO_QEMU", "qemu-system-i386")

COLS = 80
ROWS = 25
SCREEN_ADDR = 0xB8000

# Generous defaults: the CI machine builds with many jobs while tests run.
DEFAULT_TIMEOUT = float(os.environ.get("VARNO_QEMU_TIMEOUT", "60"))

# Code page 437 as shown on screen: Python's cp437 codec maps 00h-1Fh and
# 7Fh to control characters, the VGA shows glyphs there.
_CP437_LOW = (
    "\u0020\u263a\u263b\u2665\u2666\u2663\u2660\u2022"
    "\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
    "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8"
    "\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
)
CP437_SCREEN = [
    _CP437_LOW[b] if b < 0x20 else ("\u2302" if b == 0x7F else bytes([b]).decode("cp437"))
    for b in range(256)
]


def decode_cp437(data):
    """Bytes as the VGA shows them (cell 00h is shown as a space)."""
    return "".join(CP437_SCREEN[b] for b in data)


def encode_cp437(text):
    return text.encode("cp437")


class QemuError(Exception):
    pass


class Timeout(QemuError):
    pass


# Keys for type_text(): character -> (qcode, needs shift). US layout, which is
# what the guest's BIOS assumes.
_SHIFTED = {
    "!": "1", "@": "2", "#": "3", "$": "4", "%": "5", "^": "6", "&": "7",
    "*": "8", "(": "9", ")": "0", "_": "minus", "+": "equal", "{": "bracket_left",
    "}": "bracket_right", ":": "semicolon", '"': "apostrophe", "<": "comma",
    ">": "dot", "?": "slash", "|": "backslash", "~": "grave_accent",
}
_PLAIN = {
    " ": "spc", "-": "minus", "=": "equal", "[": "bracket_left", "]": "bracket_right",
    ";": "semicolon", "'": "apostrophe", ",": "comma", ".": "dot", "/": "slash",
    "\\": "backslash", "`": "grave_accent", "\n": "ret", "\t": "tab",
}


def char_to_keys(ch):
    if "a" <= ch <= "z" or "0" <= ch <= "9":
        return [ch]
    if "A" <= ch <= "Z":
        return ["shift", ch.lower()]
    if ch in _PLAIN:
        return [_PLAIN[ch]]
    if ch in _SHIFTED:
        return ["shift", _SHIFTED[ch]]
    raise ValueError("no key for %r" % ch)


def make_sparse_image(path, size):
    """An all-zero sparse image file of `size` bytes."""
    with open(path, "wb") as f:
        f.truncate(size)
    return path


def write_at(path, offset, data):
    """Write bytes into an existing image without truncating it."""
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def read_at(path, offset, length):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(length)


_live = set()


def _cleanup_all():
    for vm in list(_live):
        vm.close()


atexit.register(_cleanup_all)


def _on_term(signum, frame):
    # CTest ends a test that runs too long with SIGTERM: leave through
    # SystemExit, so that atexit still ends every QEMU and removes its files.
    raise SystemExit(128 + signum)


try:
    if signal.getsignal(signal.SIGTERM) is signal.SIG_DFL:
        signal.signal(signal.SIGTERM, _on_term)
except ValueError:
    pass  # imported outside the main thread: leave signals alone


class QemuVm:
    """One headless PC booting a disk (and optionally a floppy) image.

    disk, floppy: image paths; each is copied sparse into the VM's own
    directory unless copy=False (then QEMU uses the file itself).
    icount: None for real-time TCG, or the shift of -icount (guest time is
    then a fixed function of the instructions executed).
    sleep: with icount, False lets guest time race while the guest idles.
    boot: "c" (hard disk) or "a" (floppy).
    disk_errors: I/O errors to inject into the hard disk through QEMU's
    blkdebug driver, e.g. [{"sector": 10, "once": True}] (event read_aio and
    errno 5 unless given); SeaBIOS then reports status 0Ch for that read.
    """

    def __init__(self, disk=None, floppy=None, *, copy=True, icount=None, sleep=True,
                 boot=None, memory=16, extra_args=(), drive_args=None, disk_errors=None,
                 start=True):
        self.workdir = tempfile.mkdtemp(prefix="varno-qemu-")
        self.proc = None
        self._sock = None
        self._buf = b""
        self._serial = 0
        _live.add(self)
        try:
            self.disk = self._take(disk, "disk.img", copy)
            self.floppy = self._take(floppy, "floppy.img", copy)
            self.qmp_path = os.path.join(self.workdir, "qmp.sock")
            self.debugcon_path = os.path.join(self.workdir, "debugcon.log")
            self.log_path = os.path.join(self.workdir, "qemu.log")
            if boot is None:
                boot = "c" if self.disk else "a"
            args = [QEMU, "-accel", "tcg", "-machine", "pc", "-m", str(memory),
                    "-nodefaults", "-vga", "std", "-display", "none", "-no-reboot",
                    "-boot", boot,
                    "-rtc", "base=2000-01-01T00:00:00,clock=vm",
                    "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
                    "-debugcon", "file:%s" % self.debugcon_path]
            if icount is not None:
                args += ["-icount", "shift=%d,sleep=%s" % (icount, "on" if sleep else "off")]
            if drive_args is not None:
                args += list(drive_args)
            elif self.disk and disk_errors:
                rules = os.path.join(self.workdir, "blkdebug.conf")
                with open(rules, "w") as f:
                    for e in disk_errors:
                        f.write('[inject-error]\nevent = "%s"\nerrno = "%d"\nsector = "%d"\n'
                                % (e.get("event", "read_aio"), e.get("errno", 5), e["sector"]))
                        if e.get("once"):
                            f.write('once = "on"\n')
                args += ["-drive", "driver=raw,if=ide,index=0,cache=unsafe,"
                         "file.driver=blkdebug,file.config=%s,file.image.filename=%s"
                         % (rules, self.disk)]
            elif self.disk:
                args += ["-drive", "file=%s,format=raw,if=ide,index=0,cache=unsafe" % self.disk]
            if self.floppy:
                args += ["-drive", "file=%s,format=raw,if=floppy,index=0,cache=unsafe"
                         % self.floppy]
            args += list(extra_args)
            self.args = args
            if start:
                self.start()
        except BaseException:
            self.close()
            raise

    # -- set-up and tear-down -------------------------------------------------

    def _take(self, src, name, copy):
        if src is None:
            return None
        if not copy:
            return os.path.abspath(src)
        dst = os.path.join(self.workdir, name)
        subprocess.run(["cp", "--sparse=always", src, dst], check=True)
        return dst

    def start(self, timeout=DEFAULT_TIMEOUT):
        self._log = open(self.log_path, "wb")
        self.t_start = time.monotonic()
        # QEMU stays in our process group, so that whoever ends the test run
        # ends the VMs with it.
        self.proc = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        while True:
            if self.proc.poll() is not None:
                raise QemuError("QEMU ended at start (rc %s): %s"
                                % (self.proc.returncode, self.qemu_log()))
            if os.path.exists(self.qmp_path):
                try:
                    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    s.settimeout(timeout)
                    s.connect(self.qmp_path)
                    self._sock = s
                    break
                except OSError:
                    s.close()
            if time.monotonic() > deadline:
                raise Timeout("no QMP socket from QEMU")
            time.sleep(0.005)
        greeting = self._read_msg()
        if "QMP" not in greeting:
            raise QemuError("unexpected QMP greeting %r" % greeting)
        self.qmp("qmp_capabilities")

    def qemu_log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def quit(self, timeout=DEFAULT_TIMEOUT):
        """End QEMU in order, so that the image copy holds every write."""
        if self.running():
            try:
                self.qmp("quit")
            except (OSError, QemuError):
                pass
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self._kill()
        self._close_sock()

    def _close_sock(self):
        if self._sock is not None:
            try:
                self._sock.close()
            except OSError:
                pass
            self._sock = None

    def _kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def close(self):
        """Always safe: stops QEMU if it still runs and removes the directory."""
        try:
            if self.running():
                self.quit(timeout=5)
            self._kill()
        finally:
            self._close_sock()
            log = getattr(self, "_log", None)
            if log is not None:
                log.close()
            shutil.rmtree(self.workdir, ignore_errors=True)
            _live.discard(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- QMP --------------------------------------------------------------------

    def _read_msg(self):
        while b"\n" not in self._buf:
            chunk = self._sock.recv(65536)
            if not chunk:
                raise QemuError("QMP connection closed; QEMU log: %s" % self.qemu_log())
            self._buf += chunk
        line, self._buf = self._buf.split(b"\n", 1)
        return json.loads(line)

    def qmp(self, command, **arguments):
        """Run one QMP command and return its "return" value."""
        if self._sock is None:
            raise QemuError("QEMU is not running")
        self._serial += 1
        msg = {"execute": command, "id": self._serial}
        if arguments:
            msg["arguments"] = arguments
        self._sock.sendall(json.dumps(msg).encode() + b"\n")
        while True:
            reply = self._read_msg()
            if reply.get("id") != self._serial:
                continue  # an event, or an answer to nobody
            if "error" in reply:
                raise QemuError("%s: %s" % (command, reply["error"]))
            return reply.get("return")

    def hmp(self, line):
        """A human-monitor command; returns its text output."""
        return self.qmp("human-monitor-command", **{"command-line": line})

    # -- keyboard -------------------------------------------------------------

    def send_key(self, *keys, hold_ms=None):
        """Press the given qcodes together ("ret"; "shift", "tab"), then release."""
        args = {"keys": [{"type": "qcode", "data": k} for k in keys]}
        if hold_ms is not None:
            args["hold-time"] = hold_ms
        self.qmp("send-key", **args)

    def type_text(self, text, pause=0.02):
        for ch in text:
            self.send_key(*char_to_keys(ch))
            time.sleep(pause)

    # -- memory and screen ----------------------------------------------------

    def read_mem(self, addr, length):
        """`length` bytes of guest physical memory from `addr`."""
        path = os.path.join(self.workdir, "mem-%d.bin" % self._serial)
        self.qmp("pmemsave", val=addr, size=length, filename=path)
        with open(path, "rb") as f:
            data = f.read()
        os.unlink(path)
        if len(data) != length:
            raise QemuError("pmemsave gave %d of %d bytes" % (len(data), length))
        return data

    def screen_raw(self):
        """The 4000 bytes of the text page at B8000h."""
        return self.read_mem(SCREEN_ADDR, COLS * ROWS * 2)

    def screen(self):
        """Screen object: rows of text and attributes."""
        return Screen(self.screen_raw())

    def screen_text(self):
        return self.screen().text()

    # -- the debug console (port E9h) -----------------------------------------

    def debugcon(self):
        try:
            with open(self.debugcon_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def debugcon_text(self):
        return self.debugcon().decode("latin-1")

    # -- waiting ----------------------------------------------------------------

    def wait_until(self, predicate, timeout=DEFAULT_TIMEOUT, interval=0.01, what="condition"):
        """Poll predicate() until it returns something true; return that."""
        deadline = time.monotonic() + timeout
        while True:
            result = predicate()
            if result:
                return result
            if not self.running():
                result = predicate()
                if result:
                    return result
                raise QemuError("QEMU ended while waiting for %s; log: %s"
                                % (what, self.qemu_log()))
            if time.monotonic() > deadline:
                raise Timeout("timed out after %.0f s waiting for %s" % (timeout, what))
            time.sleep(interval)

    def wait_screen(self, text, timeout=DEFAULT_TIMEOUT):
        """Wait until the screen shows `text` somewhere; return the Screen."""
        last = [None]

        def probe():
            s = self.screen()
            last[0] = s
            return s if s.contains(text) else None
        try:
            return self.wait_until(probe, timeout, what="screen text %r" % text)
        except Timeout as e:
            raise Timeout("%s; screen was:\n%s" % (e, last[0].text() if last[0] else "")) from None

    def wait_debugcon(self, text, timeout=DEFAULT_TIMEOUT):
        """Wait until the debug console has printed `text`; return the log."""
        try:
            return self.wait_until(lambda: self.debugcon_text() if text in self.debugcon_text()
                                   else None, timeout, what="debugcon text %r" % text)
        except Timeout as e:
            raise Timeout("%s; debugcon was: %r" % (e, self.debugcon_text())) from None

    # -- the disk image -------------------------------------------------------

    def read_disk(self, offset, length):
        """Bytes of the VM's image copy; call quit() first to see the guest's writes."""
        return read_at(self.disk, offset, length)


class Screen:
    """An 80 x 25 text page: chars(r, c), attr(r, c), rows of text."""

    def __init__(self, raw):
        if len(raw) < COLS * ROWS * 2:
            raise ValueError("short screen dump")
        self.raw = bytes(raw[:COLS * ROWS * 2])
        self.rows = [decode_cp437(self.raw[r * 160:(r + 1) * 160:2]) for r in range(ROWS)]

    def char(self, row, col):
        return self.rows[row][col]

    def byte(self, row, col):
        return self.raw[row * 160 + col * 2]

    def attr(self, row, col):
        return self.raw[row * 160 + col * 2 + 1]

    def attrs(self, row, col, count):
        return bytes(self.attr(row, c) for c in range(col, col + count))

    def bytes_at(self, row, col, count):
        """The character bytes (code page 437) of `count` cells."""
        return bytes(self.byte(row, c) for c in range(col, col + count))

    def text_at(self, row, col, count):
        return self.rows[row][col:col + count]

    def contains(self, text):
        return any(text in row for row in self.rows)

    def find(self, text):
        """(row, col) of the first occurrence, or None."""
        for r, row in enumerate(self.rows):
            c = row.find(text)
            if c >= 0:
                return r, c
        return None

    def text(self):
        return "\n".join(row.rstrip() for row in self.rows)

    def __str__(self):
        return self.text()
