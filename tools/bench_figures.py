#!/usr/bin/env python3
"""The program's performance figures beside their peers and goals, in one run.

Every figure is the median of interleaved rounds: each round runs varno,
the earlier build when --before names one, and the peer once each, in an
order that turns from round to round, so that a slow spell of the machine
falls on all of them. The programs run in a plain pseudo-terminal of
80 x 25 that answers no query, on 64 MiB sparse images with a DOS label;
the image of the window figures has the boot manager installed, so that
the start ends at the main window (no info page follows it).

  start -> main window   under TERM linux, xterm-256color, vt100, screen,
                         vs cfdisk: from the start to the last byte of the
                         first complete screen (its ready text visible and
                         then 100 ms without output)
  help opens             key -> last byte of the help, vs cfdisk's help
  --list, --list --json  with the boot manager (the boot check included),
                         without it, and with the emulator switched off
                         (VARNO_UNICORN empty), vs sfdisk -l / --json
  headless /FASTINST     no terminal, vs dd writing the same 17 sectors
                         with conv=fsync
  peak RSS               GNU time's %M: the window vs cfdisk, --list vs
                         sfdisk -l, /FASTINST vs dd
  --preview              start -> the boot menu on screen vs QEMU (TCG)
                         from its start to the same menu, and the CPU the
                         preview takes while its menu waits
  boot in QEMU           hand-over (7C00h) -> the menu on screen

then the bytes and write calls of the start, closing the help and Tab out
of the partition list, the writes, flushes and instructions of /FASTINST and
of the listing, and the sizes of the binary.
Prints figures only; asserts nothing. Python 3 standard library, cfdisk,
sfdisk, dd, /usr/bin/time; QEMU (qemu-system-i386) for the QEMU figures.

usage: tools/bench_figures.py [--runs N] [--before OLD/varno] [--no-qemu] [path/to/varno]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_common import install, interleaved, make_installed_image, med, no_terminal_env  # noqa: E402
from e2eutil import make_image  # noqa: E402
from ptyharness import PtyProgram  # noqa: E402

IMAGE_SIZE = 64 << 20
TERMS = ["linux", "xterm-256color", "vt100", "screen"]
HELP_TEXT = b"Der Boot-Manager VARNO 6.3"
CFDISK_HELP_TEXT = b"curses-based disk partitioning"
MENU_TEXT = "Autostart beginnt".encode()
# The floor of the boot from hand-over to the menu, as measured when the
# goal was set: the two disk reads and one screen draw the boot needs.
BOOT_FLOOR_MS = 2.1


def ms_since(t0, t):
    return None if t is None else (t - t0) * 1000


class Goal:
    """A goal: at most `factor` times the peer, at most `limit` in the
    figure's unit, or "held" (no worse than the earlier build, 5 % slack)."""

    def __init__(self, factor=None, limit=None, held=False, text=None):
        self.factor, self.limit, self.held = factor, limit, held
        self.text = text or ("<= %.1f x" % factor if factor else
                             "<= %g" % limit if limit is not None else "held" if held else "")

    def met(self, after, before, peer):
        if after != after:
            return "?"
        if self.factor and peer == peer and peer:
            return "met" if after <= self.factor * peer else "NOT met"
        if self.limit is not None:
            return "met" if after <= self.limit else "NOT met"
        if self.held and before == before:
            return "met" if after <= 1.05 * before else "NOT met"
        return ""


def ratio(a, b):
    return "%6.2f x" % (a / b) if b and a == a and b == b else "       "


class Table:
    def __init__(self, with_before):
        self.with_before = with_before

    def head(self, title, peer_name, unit):
        print("\n%s (%s)" % (title, unit))
        print("%-38s %9s %9s %9s %9s %9s  %s" % (
            "", "after", "before" if self.with_before else "", peer_name,
            "after/p", "before/p" if self.with_before else "", "goal"))

    def row(self, label, figures, goal=None):
        after, before, peer = (figures.get(k, float("nan")) for k in ("after", "before", "peer"))
        b = "%9.2f" % before if self.with_before else "%9s" % ""
        print("%-38s %9.2f %s %9.2f %9s %9s  %s %s" % (
            label, after, b, peer, ratio(after, peer).strip(),
            ratio(before, peer).strip() if self.with_before else "",
            goal.text if goal else "", goal.met(after, before, peer) if goal else ""))


class Bench:
    def __init__(self, args, work):
        self.runs, self.work = args.runs, work
        self.programs = [("after", args.varno)]
        if args.before:
            self.programs.append(("before", args.before))
        self.table = Table(bool(args.before))
        self.floppy = os.path.join(work, "A")
        os.mkdir(self.floppy)
        self.plain = os.path.join(work, "plain.img")         # no boot manager
        self.installed = os.path.join(work, "installed.img")  # the boot manager installed
        self.target = os.path.join(work, "target.img")        # written by /FASTINST and dd
        make_image(self.plain, IMAGE_SIZE)
        make_installed_image(args.varno, self.installed, IMAGE_SIZE, self.floppy)

    # helpers ------------------------------------------------------------------
    def window_argv(self, varno):
        return [varno, "--disk=" + self.installed, "--floppy=" + self.floppy]

    def interleaved(self, contenders):
        return interleaved(self.runs, contenders)

    def with_programs(self, make, peer):
        """make(varno) -> run for each of our programs, and the peer's run."""
        return [(name, make(path)) for name, path in self.programs] + [("peer", peer)]

    # start -> main window -------------------------------------------------------
    def start(self, argv, ready, quit_key, term):
        s = PtyProgram(argv, term)
        done = s.frame(ready)
        s.send(quit_key)
        s.end(3)
        return ms_since(s.started, done)

    def startup(self):
        t = self.table
        t.head("start -> main window, last byte of the complete screen, median of %d" % self.runs,
               "cfdisk", "ms")
        for term in TERMS:
            figures = self.interleaved(self.with_programs(
                lambda v, term=term: lambda: self.start(self.window_argv(v), b"Statusbericht", b"d", term),
                lambda term=term: self.start(["cfdisk", self.installed], b"Device", b"q", term)))
            t.row("TERM=" + term, figures, Goal(1.1))

    # help --------------------------------------------------------------------------
    def help_times(self, varno):
        """Key -> last byte of the help, the first and the second opening."""
        s = PtyProgram(self.window_argv(varno))
        s.frame(b"Statusbericht")
        times = []
        for _ in range(2):
            mark = len(s.output)
            t0 = time.monotonic()
            s.send(b"h")
            times.append(ms_since(t0, s.frame(HELP_TEXT, since=mark)))
            s.send(b"\x1b")
            s.settle(0.1)
        s.send(b"d")
        s.end(3)
        return times

    def cfdisk_help(self):
        s = PtyProgram(["cfdisk", self.installed])
        s.frame(b"Device")
        mark = len(s.output)
        t0 = time.monotonic()
        s.send(b"h")
        done = s.frame(CFDISK_HELP_TEXT, since=mark)
        s.send(b"q")
        s.settle(0.1)
        s.send(b"q")
        s.end(3)
        return ms_since(t0, done)

    def help(self):
        runs = {}
        figures = self.interleaved(
            [(name, lambda name=name, v=v: runs.setdefault(name, []).append(self.help_times(v)))
             for name, v in self.programs] + [("peer", self.cfdisk_help)])
        t = self.table
        t.head("help opens, key -> last byte of the help, median of %d" % self.runs,
               "cfdisk", "ms")
        for i, label in enumerate(["help opens, first time", "help opens, again"]):
            row = {name: med([r[i] for r in times]) for name, times in runs.items()}
            row["peer"] = figures["peer"]
            t.row(label, row, Goal(1.5))

    # the listing ----------------------------------------------------------------------
    def timed(self, argv, env=None):
        full = dict(os.environ, **(env or {}))
        t0 = time.monotonic()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=full)
        return (time.monotonic() - t0) * 1000

    def listing(self):
        t = self.table
        t.head("the listing, fork to exit, median of %d" % self.runs, "sfdisk", "ms")
        off = {"VARNO_UNICORN": ""}
        for label, image, options, peer, env, goal in [
                ("--list, boot manager", self.installed, ["--list"], ["-l"], None, Goal(1.5)),
                ("--list --json, boot manager", self.installed, ["--list", "--json"], ["--json"],
                 None, Goal(1.5)),
                ("--list --json, no boot manager", self.plain, ["--list", "--json"], ["--json"],
                 None, Goal(1.2)),
                ("--list, emulator off", self.installed, ["--list"], ["-l"], off, Goal(held=True)),
                ("--list --json, emulator off", self.installed, ["--list", "--json"], ["--json"],
                 off, Goal(held=True))]:
            figures = self.interleaved(self.with_programs(
                lambda v, image=image, options=options, env=env:
                    lambda: self.timed([v] + options + ["--disk=" + image], env),
                lambda peer=peer: self.timed(["sfdisk"] + peer + [self.installed])))
            t.row(label, figures, goal)

    # /FASTINST ----------------------------------------------------------------------------
    def headless_install(self, varno):
        make_image(self.target, IMAGE_SIZE)
        t0 = time.monotonic()
        install(varno, self.target, self.floppy)
        return (time.monotonic() - t0) * 1000

    def dd_track(self):
        make_image(self.target, IMAGE_SIZE)
        return self.timed(["dd", "if=" + self.installed, "of=" + self.target, "bs=512",
                           "count=17", "conv=notrunc,fsync", "status=none"])

    def fastinst(self):
        t = self.table
        t.head("headless /FASTINST (no terminal), fork to exit, median of %d" % self.runs,
               "dd", "ms")
        figures = self.interleaved(self.with_programs(
            lambda v: lambda: self.headless_install(v), self.dd_track))
        t.row("/FASTINST vs dd 17 sectors fsync", figures, Goal(1.5))

    # memory ----------------------------------------------------------------------------------
    def peak(self, argv, ready=None, quit_key=None, term="xterm-256color", prepare=None):
        """GNU time's %M (KiB) of argv: in a pseudo-terminal up to the
        complete screen with ready and quit with quit_key, or without one."""
        if prepare:
            prepare()
        memfile = os.path.join(self.work, "mem")
        if os.path.exists(memfile):
            os.remove(memfile)
        timed = ["/usr/bin/time", "-f", "%M", "-o", memfile] + argv
        if ready:
            s = PtyProgram(timed, term)
            s.frame(ready)
            s.send(quit_key)
            s.end(3)
        else:
            subprocess.run(timed, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=no_terminal_env())
        try:
            return int(open(memfile).read().split()[-1]) / 1024
        except (OSError, ValueError, IndexError):
            return None

    def memory(self):
        t = self.table
        t.head("peak RSS (GNU time %%M), median of %d" % self.runs, "peer", "MiB")
        remake = lambda: make_image(self.target, IMAGE_SIZE)  # noqa: E731
        for label, mine, peer, goal in [
                ("window (vs cfdisk)",
                 lambda v: lambda: self.peak(self.window_argv(v), b"Statusbericht", b"d"),
                 lambda: self.peak(["cfdisk", self.installed], b"Device", b"q"), Goal(1.3)),
                ("--list, boot manager (vs sfdisk -l)",
                 lambda v: lambda: self.peak([v, "--list", "--disk=" + self.installed]),
                 lambda: self.peak(["sfdisk", "-l", self.installed]), Goal(1.5)),
                ("/FASTINST (vs dd)",
                 lambda v: lambda: self.peak([v, "--disk=" + self.target, "--floppy=" + self.floppy,
                                              "/FASTINST"], prepare=remake),
                 lambda: self.peak(["dd", "if=" + self.installed, "of=" + self.target, "bs=512",
                                    "count=17", "conv=notrunc,fsync", "status=none"],
                                   prepare=remake), None)]:
            t.row(label, self.interleaved(self.with_programs(mine, peer)), goal)

    # the preview and the boot in QEMU ------------------------------------------------------------
    def preview_run(self, varno, image):
        """Start -> the menu on screen (ms), and the CPU share of a core
        (%) over the second after it while the menu waits."""
        s = PtyProgram([varno, "--preview", "--disk=" + image])
        try:
            if not s.wait_for(MENU_TEXT):
                return None, None
            shown = ms_since(s.started, s.last_output)
            before, t0 = cpu_seconds(s.pid), time.monotonic()
            s.pump(1.0)
            cpu = (cpu_seconds(s.pid) - before) / (time.monotonic() - t0) * 100
            return shown, cpu
        finally:
            s.kill()

    def preview_and_boot(self, qemu):
        if not qemu:
            print("\n(--preview vs QEMU and the boot in QEMU: left out)")
            return
        import bench_boot
        # The boot images of the build measured, when it has them.
        built = os.path.join(os.path.dirname(self.programs[0][1]), "bootmgr")
        paths = [os.path.join(built, n) for n in ("mbr.bin", "screen.bin", "main.bin")]
        paths = paths if all(os.path.exists(p) for p in paths) else [None] * 3
        images, _ = bench_boot.find_images(argparse.Namespace(mbr=paths[0], screen=paths[1],
                                                              main=paths[2]))
        import test_bootmgr as tb
        disk_dir = tempfile.mkdtemp(dir=self.work)
        image, _ = tb.make_disk(disk_dir, [0x06, 0x07, 0x0B, 0x83], active=0, options=0x04,
                                images=images)
        runs = {}

        def preview(name, v):
            def run():
                runs.setdefault(name, []).append(self.preview_run(v, image))
            return run

        def qemu_run():
            boot, menu = bench_boot.one_run(images, 0x04)
            runs.setdefault("qemu", []).append((boot * 1000, menu * 1000))

        self.interleaved([(name, preview(name, v)) for name, v in self.programs] +
                         [("peer", qemu_run)])
        t = self.table
        t.head("the preview and the boot, median of %d" % self.runs, "QEMU", "ms / % of a core")
        shown = {name: med([r[0] for r in runs[name]]) for name, _ in self.programs}
        shown["peer"] = med([b + m for b, m in runs["qemu"]])
        t.row("--preview -> menu on screen", shown, Goal(limit=10, text="<= 10 ms"))
        cpu = {name: med([r[1] for r in runs[name]]) for name, _ in self.programs}
        t.row("--preview CPU while the menu waits", cpu, Goal(limit=5, text="~ 0 % (<= 5)"))
        boot = {"after": med([m for _, m in runs["qemu"]]), "peer": BOOT_FLOOR_MS}
        t.row("QEMU hand-over -> menu (p: floor)", boot,
              Goal(1.5, text="<= 1.5 x floor"))

    # the rest: bytes, write calls, sizes -------------------------------------------------------
    def other(self):
        print("\nother figures of the start (after; cfdisk)")
        for name, argv, ready, key in [("varno", self.window_argv(self.programs[0][1]),
                                        b"Statusbericht", b"d"),
                                       ("cfdisk", ["cfdisk", self.installed], b"Device", b"q")]:
            s = PtyProgram(argv)
            s.frame(ready)
            size = len(s.output)
            s.send(key)
            s.end(3)
            calls = "?"
            if shutil.which("strace"):
                log = os.path.join(self.work, "strace.log")
                s = PtyProgram(["strace", "-f", "-o", log, "-e", "trace=write,writev", "-s", "0"] + argv)
                s.frame(ready, silence=0.3)
                s.send(key)
                s.end(3)
                calls = len([line for line in open(log) if re.search(r"\bwritev?\(1,", line)])
            print("  %-6s bytes of the first screen: %d, write calls to the terminal over the run: %s"
                  % (name, size, calls))
        varno = self.programs[0][1]
        # Keys in the running program: closing the help (its bytes against
        # the whole main window's), Tab out of the partition list.
        s = PtyProgram(self.window_argv(varno))
        whole = s.frame(b"Statusbericht") and len(s.output)
        s.send(b"h")
        s.settle()
        mark = len(s.output)
        s.send(b"\x1b")
        s.settle()
        closing = len(s.output) - mark
        s.send(b"\x1bp")  # Alt+P: the partition list
        s.settle()
        mark, t0 = len(s.output), time.monotonic()
        s.send(b"\t")
        s.settle()
        print("  varno  closing the help: %d bytes (the whole main window: %d); Tab out of the "
              "list: %.2f ms, %d bytes" % (closing, whole or 0, ms_since(t0, s.last_output) or 0,
                                           len(s.output) - mark))
        s.send(b"d")
        s.end(3)
        if shutil.which("strace"):
            log = os.path.join(self.work, "strace.log")
            make_image(self.target, IMAGE_SIZE)
            subprocess.run(["strace", "-o", log, "-e", "trace=pwrite64,fdatasync,fsync,pread64",
                            "-s", "0", varno, "--disk=" + self.target, "--floppy=" + self.floppy,
                            "/FASTINST"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=no_terminal_env())
            text = open(log).read()
            print("  /FASTINST: pwrite %d, fsync/fdatasync %d, pread %d" % (
                len(re.findall(r"^pwrite64\(", text, re.M)),
                len(re.findall(r"^f(?:data)?sync\(", text, re.M)),
                len(re.findall(r"^pread64\(", text, re.M))))
        if shutil.which("valgrind"):
            def instructions(argv):
                log = os.path.join(self.work, "cg.out")
                r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + log] + argv,
                                   capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                   env=no_terminal_env())
                m = re.search(r"Collected : (\d+)", r.stderr)
                return int(m.group(1)) / 1e6 if m else float("nan")
            make_image(self.target, IMAGE_SIZE)
            for label, argv, peer in [
                    ("--list --json", [varno, "--list", "--json", "--disk=" + self.installed],
                     ["sfdisk", "--json", self.installed]),
                    ("/FASTINST", [varno, "--disk=" + self.target, "--floppy=" + self.floppy,
                                   "/FASTINST"],
                     ["dd", "if=" + self.installed, "of=" + self.target, "bs=512", "count=17",
                      "conv=notrunc,fsync", "status=none"])]:
                print("  %s: %.1f M instructions (peer %.1f M)" % (
                    label, instructions(argv), instructions(peer)))
        module = os.path.join(os.path.dirname(varno), "varno-ui.so")
        for path in [varno, module]:
            if not os.path.exists(path):
                continue
            sizes = subprocess.run(["size", "-A", path], capture_output=True, text=True).stdout
            text = re.search(r"^\.text\s+(\d+)", sizes, re.M)
            libs = [line.strip().split(" (")[0] for line in
                    subprocess.run(["ldd", path], capture_output=True, text=True).stdout.splitlines()]
            print("  %s: %d bytes, .text %s; libraries: %s" % (
                os.path.basename(path), os.path.getsize(path), text.group(1) if text else "?",
                ", ".join(os.path.basename(l.split(" => ")[0]) for l in libs)))


def cpu_seconds(pid):
    """User and system time of a process so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("varno", nargs="?", default=os.path.join(HERE, "..", "build", "varno"))
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--before", help="an earlier build's program, measured in the same rounds")
    ap.add_argument("--no-qemu", action="store_true", help="leave out the figures that need QEMU")
    args = ap.parse_args()
    args.varno = os.path.abspath(args.varno)
    if args.before:
        args.before = os.path.abspath(args.before)
    for path in [args.varno] + ([args.before] if args.before else []):
        if not os.path.exists(path):
            sys.exit("no program at " + path)
    for tool in ("cfdisk", "sfdisk", "dd", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(tool + " is needed for the comparison")
    qemu = not args.no_qemu and shutil.which("qemu-system-i386") is not None
    work = tempfile.mkdtemp(prefix="varno-figures-")
    try:
        b = Bench(args, work)
        b.startup()
        b.help()
        b.listing()
        b.fastinst()
        b.memory()
        b.preview_and_boot(qemu)
        b.other()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
