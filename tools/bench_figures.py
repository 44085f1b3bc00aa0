#!/usr/bin/env python3
"""The program's performance figures beside their peers, in one run.

Every figure is the median of several runs of varno and of its peer in the
same run, in a plain pseudo-terminal that answers no query (80 x 25), on a
64 MiB sparse image with a DOS label:

  start -> main window     varno vs cfdisk under TERM linux, xterm-256color,
                           vt100, screen; also the bytes and write calls of
                           the start-up (varno's disk has the boot manager,
                           so the start ends at the main window, not at the
                           info page)
  help opens               key -> help text on screen, vs cfdisk's help
  Tab out of the list      key -> last byte, bytes sent, vs cfdisk's
                           Right (its menu moves)
  closing a box            bytes sent when the help closes (the main window
                           whole is about 4.3 KB)
  --list, --list --json    vs sfdisk -l, sfdisk --json
  /FASTINST                vs dd writing the same 17 sectors with fsync,
                           both in a pseudo-terminal
  peak RSS                 varno vs cfdisk (GNU time's %M), started and quit
  binary                   size of the program's sections and its libraries

Prints figures only; asserts nothing. Python 3 standard library, cfdisk,
sfdisk, dd, /usr/bin/time.

usage: tools/bench_figures.py [path/to/varno] [runs]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2eutil import make_image  # noqa: E402
from ptyharness import PtyProgram, visible  # noqa: E402

IMAGE_SIZE = 64 << 20


def quiet(s, silence=0.15, timeout=5.0):
    """Reads until nothing came for `silence` s; seconds until the last byte, bytes."""
    t0 = time.monotonic()
    mark = len(s.output)
    last = None
    while time.monotonic() - t0 < timeout:
        chunk = s.read(silence)
        if chunk is None or chunk == b"":
            break
        last = time.monotonic() - t0
    return last, len(s.output) - mark


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b and b == b and a == a else float("nan")


def row(label, v, p, unit="ms", peer=""):
    print("%-34s %10.2f %10.2f %7.2f  %s %s" % (label, v, p, ratio(v, p), unit, peer))


class Bench:
    def __init__(self, varno, runs, work):
        self.varno, self.runs, self.work = varno, runs, work
        self.image = os.path.join(work, "disk.img")
        self.installed = os.path.join(work, "installed.img")
        self.floppy = os.path.join(work, "A")
        os.mkdir(self.floppy)
        make_image(self.image, IMAGE_SIZE)
        make_image(self.installed, IMAGE_SIZE)
        s = PtyProgram([varno, "--disk=" + self.installed, "--floppy=" + self.floppy, "/FASTINST"])
        s.end(10)
        listing = subprocess.run([varno, "--list", "--disk=" + self.installed],
                                 capture_output=True, text=True).stdout
        if "installed" not in listing or "not installed" in listing:
            sys.exit("the boot manager could not be installed on the bench image")

    def varno_argv(self, image=None):
        return [self.varno, "--disk=" + (image or self.installed), "--floppy=" + self.floppy]

    # start -> main window ------------------------------------------------
    def startup(self):
        print("start -> main window (ms), plain pseudo-terminal, median of %d" % self.runs)
        print("%-34s %10s %10s %7s" % ("", "varno", "cfdisk", "ratio"))
        for term in ["linux", "xterm-256color", "vt100", "screen"]:
            figures = {}
            for name, argv, ready in [("varno", self.varno_argv(), b"Statusbericht"),
                                      ("cfdisk", ["cfdisk", self.installed], b"Device")]:
                times, sizes = [], []
                for _ in range(self.runs):
                    s = PtyProgram(argv, term)
                    drawn = s.wait_for(ready)
                    times.append((time.monotonic() - s.started) * 1000 if drawn else None)
                    _, rest = quiet(s, 0.1)
                    sizes.append(len(s.output))
                    s.send(b"q" if name == "cfdisk" else b"d")
                    s.end(3)
                figures[name] = (med(times), med(sizes))
            (vt, vb), (ct, cb) = figures["varno"], figures["cfdisk"]
            row("  TERM=" + term, vt, ct)
            row("    bytes sent at start", vb, cb, "bytes")
        self.write_calls()

    def write_calls(self):
        if not shutil.which("strace"):
            print("    (no strace: write calls not counted)")
            return
        for name, argv, key in [("varno", self.varno_argv(), b"d"), ("cfdisk", ["cfdisk", self.installed], b"q")]:
            log = os.path.join(self.work, "strace.log")
            s = PtyProgram(["strace", "-f", "-o", log, "-e", "trace=write,writev", "-s", "0"] + argv)
            s.wait_for(b"Statusbericht" if name == "varno" else b"Device")
            quiet(s, 0.1)
            s.send(key)
            s.end(3)
            calls = [l for l in open(log) if re.search(r"\bwritev?\(1,", l)]
            # the start: the calls before the quit key's output (counted up to the first frame)
            sizes = [int(l.rsplit("=", 1)[1]) for l in calls if "=" in l and l.rsplit("=", 1)[1].strip().isdigit()]
            big = max(sizes) if sizes else 0
            print("    %-6s write calls to the terminal over the run: %d (largest %d bytes)" %
                  (name, len(calls), big))

    # help, Tab, closing a box ----------------------------------------------
    def interactive(self):
        print("\nkeys in the running program, median of %d (ms from the key to the last byte it caused)" % self.runs)
        print("%-34s %10s %10s %7s" % ("", "varno", "cfdisk", "ratio"))
        vh, vh2, ch, vtab, vtb, ctab, ctb, vclose = [], [], [], [], [], [], [], []
        for _ in range(self.runs):
            s = PtyProgram(self.varno_argv())
            s.wait_for(b"Statusbericht")
            quiet(s, 0.1)
            mark = len(s.output)
            s.send(b"h")
            last, _ = quiet(s, 0.1)
            if last is not None and b"Der Boot-Manager VARNO 6.3" in visible(s.output[mark:]):
                vh.append(last * 1000)
            s.send(b"\x1b")
            _, n = quiet(s, 0.2)
            vclose.append(n)
            mark = len(s.output)
            s.send(b"h")  # the second opening in the same run
            last, _ = quiet(s, 0.1)
            if last is not None and b"Der Boot-Manager VARNO 6.3" in visible(s.output[mark:]):
                vh2.append(last * 1000)
            s.send(b"\x1b")
            quiet(s, 0.2)
            s.send(b"\x1bp")  # Alt+P: the partition list
            quiet(s, 0.1)
            s.send(b"\t")
            last, n = quiet(s, 0.1)
            if last is not None:
                vtab.append(last * 1000)
            vtb.append(n)
            s.send(b"d")
            s.end(3)

            c = PtyProgram(["cfdisk", self.installed])
            c.wait_for(b"Device")
            quiet(c, 0.1)
            mark = len(c.output)
            c.send(b"h")
            last, _ = quiet(c, 0.1)
            if last is not None and b"curses-based disk partitioning" in visible(c.output[mark:]):
                ch.append(last * 1000)
            c.send(b"q")
            quiet(c, 0.1)
            c.send(b"\x1bOC")  # Right (keypad mode)
            last, n = quiet(c, 0.1)
            if last is not None:
                ctab.append(last * 1000)
            ctb.append(n)
            c.send(b"q")
            c.end(3)
        row("help opens (first time)", med(vh), med(ch), "ms", "(cfdisk's help)")
        row("help opens (again)", med(vh2), med(ch), "ms", "(cfdisk's help)")
        row("Tab out of the list", med(vtab), med(ctab), "ms", "(cfdisk: Right in its menu)")
        row("  bytes sent", med(vtb), med(ctb), "bytes")
        print("%-34s %10.0f %10s %7s  bytes (the whole main window: ~4300)" % ("closing a box (the help)", med(vclose), "", ""))

    # the listing -------------------------------------------------------------
    def listing(self):
        print("\nthe listing, median of %d (ms, fork to exit)" % (self.runs * 3))
        print("%-34s %10s %10s %7s" % ("", "varno", "sfdisk", "ratio"))

        def timed(argv, env=None):
            times = []
            for _ in range(self.runs * 3):
                t0 = time.monotonic()
                subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, **(env or {})))
                times.append((time.monotonic() - t0) * 1000)
            return med(times)

        # The listing ends with the boot check (the track run in the embedded
        # PC); VARNO_UNICORN empty leaves the PC out: the listing alone.
        without = {"VARNO_UNICORN": ""}
        for label, mine, peer, env in [
                ("--list", [self.varno, "--list", "--disk=" + self.installed],
                 ["sfdisk", "-l", self.installed], None),
                ("--list --json", [self.varno, "--list", "--json", "--disk=" + self.installed],
                 ["sfdisk", "--json", self.installed], None),
                ("--list, no boot check", [self.varno, "--list", "--disk=" + self.installed],
                 ["sfdisk", "-l", self.installed], without),
                ("--list --json, no boot check",
                 [self.varno, "--list", "--json", "--disk=" + self.installed],
                 ["sfdisk", "--json", self.installed], without)]:
            row(label, timed(mine, env), timed(peer))
        if shutil.which("valgrind"):
            def instructions(argv):
                log = os.path.join(self.work, "cg.out")
                r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + log] + argv,
                                   capture_output=True, text=True)
                m = re.search(r"Collected : (\d+)", r.stderr)
                return int(m.group(1)) / 1e6 if m else float("nan")
            row("  --list --json, instructions", instructions([self.varno, "--list", "--json", "--disk=" + self.installed]),
                instructions(["sfdisk", "--json", self.installed]), "M instr.")

    # /FASTINST ----------------------------------------------------------------
    def fastinst(self):
        print("\n/FASTINST in a pseudo-terminal, median of %d (ms, start to exit)" % self.runs)
        print("%-34s %10s %10s %7s" % ("", "varno", "dd", "ratio"))
        mine, peer = [], []
        for _ in range(self.runs):
            for argv, times in [
                    (self.varno_argv(self.image) + ["/FASTINST"], mine),
                    (["dd", "if=" + self.installed, "of=" + self.image, "bs=512", "count=17",
                      "conv=notrunc,fsync", "status=none"], peer)]:
                make_image(self.image, IMAGE_SIZE)
                s = PtyProgram(argv)
                s.end(10)
                times.append((time.monotonic() - s.started) * 1000)
        row("/FASTINST", med(mine), med(peer), "ms", "(dd of 17 sectors, conv=fsync)")
        if shutil.which("strace"):
            log = os.path.join(self.work, "strace.log")
            make_image(self.image, IMAGE_SIZE)
            s = PtyProgram(["strace", "-o", log, "-e", "trace=pwrite64,write,fdatasync,fsync,pread64,read",
                         "-s", "0"] + self.varno_argv(self.image) + ["/FASTINST"])
            s.end(10)
            text = open(log).read()
            fd = None
            m = re.search(r'openat\(.*disk\.img.*= (\d+)', text)
            print("    pwrite to the disk: %d, fdatasync: %d, pread: %d" % (
                len(re.findall(r"^pwrite64\(", text, re.M)), len(re.findall(r"^f(data)?sync\(", text, re.M)),
                len(re.findall(r"^pread64\(", text, re.M))))

    # memory and the binary ------------------------------------------------------
    def memory(self):
        print("\npeak RSS (KiB, GNU time %%M), started to the main window and quit, median of %d" % self.runs)
        print("%-34s %10s %10s %7s" % ("", "varno", "cfdisk", "ratio"))
        figures = {}
        for name, argv, ready, key in [("varno", self.varno_argv(), b"Statusbericht", b"d"),
                                       ("cfdisk", ["cfdisk", self.installed], b"Device", b"q")]:
            mems = []
            for _ in range(self.runs):
                memfile = os.path.join(self.work, "mem")
                if os.path.exists(memfile):
                    os.remove(memfile)
                s = PtyProgram(["/usr/bin/time", "-f", "%M", "-o", memfile] + argv)
                s.wait_for(ready)
                quiet(s, 0.1)
                s.send(key)
                s.end(3)
                try:
                    mems.append(int(open(memfile).read().split()[-1]))
                except (OSError, ValueError, IndexError):
                    pass
            figures[name] = med(mems)
        row("peak RSS", figures["varno"], figures["cfdisk"], "KiB")
        sizes = subprocess.run(["size", "-A", self.varno], capture_output=True, text=True).stdout
        text = re.search(r"^\.text\s+(\d+)", sizes, re.M)
        print("binary: %d bytes on disk, .text %s bytes; libraries:" % (
            os.path.getsize(self.varno), text.group(1) if text else "?"))
        for line in subprocess.run(["ldd", self.varno], capture_output=True, text=True).stdout.splitlines():
            print("    " + line.strip().split(" (")[0])
        module = os.path.join(os.path.dirname(self.varno), "varno-ui.so")
        if os.path.exists(module):
            sizes = subprocess.run(["size", "-A", module], capture_output=True, text=True).stdout
            text = re.search(r"^\.text\s+(\d+)", sizes, re.M)
            print("window module varno-ui.so (loaded for the window only): %d bytes, .text %s bytes; "
                  "libraries:" % (os.path.getsize(module), text.group(1) if text else "?"))
            for line in subprocess.run(["ldd", module], capture_output=True, text=True).stdout.splitlines():
                print("    " + line.strip().split(" (")[0])


def main():
    varno = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "varno"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    if not os.path.exists(varno):
        sys.exit("no program at " + varno)
    for tool in ("cfdisk", "sfdisk", "dd"):
        if not shutil.which(tool):
            sys.exit(tool + " is needed for the comparison")
    work = tempfile.mkdtemp(prefix="varno-figures-")
    try:
        b = Bench(varno, runs, work)
        b.startup()
        b.interactive()
        b.listing()
        b.fastinst()
        b.memory()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\nboot: bootmgr/bench.sh prints the hand-over -> menu time in QEMU")


if __name__ == "__main__":
    main()
