#!/usr/bin/env python3
"""Start-up benchmark: time until the main window is drawn, and peak memory,
for varno and cfdisk on a 64 MiB and a 2 TiB sparse image inside tmux (the
boot manager is installed on the image first, so that varno's start ends at
the main window rather than at the info page, and its quit key ends it), then
the same start-up in a plain pseudo-terminal under several TERM values, with
a terminal that answers no query and one that answers every query
(tools/bench_plain_pty.py). Prints figures, asserts nothing about speed.

usage: tools/bench_startup.py [path/to/varno] [runs]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2eutil import make_image  # noqa: E402
from ptyharness import PtyProgram  # noqa: E402
VARNO = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "varno"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7


def tmux(*args):
    return subprocess.run(["tmux", "-L", "varno-bench", *args], capture_output=True, text=True)


def screen():
    return tmux("capture-pane", "-p", "-t", "bench").stdout


def one_run(command, ready_text, quit_keys, workdir):
    memfile = os.path.join(workdir, "mem")
    if os.path.exists(memfile):
        os.remove(memfile)
    shell = "TERM=tmux-256color /usr/bin/time -f %M -o {} {} 2>/dev/null".format(memfile, command)
    tmux("kill-session", "-t", "bench")
    start = time.monotonic()
    tmux("new-session", "-d", "-s", "bench", "-x", "80", "-y", "25", shell)
    tmux("set", "-g", "escape-time", "0")
    tmux("set", "-g", "status", "off")
    drawn = None
    deadline = start + 20
    while time.monotonic() < deadline:
        if ready_text in screen():
            drawn = time.monotonic() - start
            break
        time.sleep(0.005)
    for key in quit_keys:
        tmux("send-keys", "-t", "bench", key)
        time.sleep(0.2)
    for _ in range(200):
        if os.path.exists(memfile) and open(memfile).read().strip():
            break
        time.sleep(0.05)
    tmux("kill-session", "-t", "bench")
    memory = None
    try:
        memory = int(open(memfile).read().split()[-1])
    except (OSError, ValueError, IndexError):
        pass
    return drawn, memory


def make_installed_image(path, size, floppy):
    # A DOS label, so that neither program starts with a question of its own.
    make_image(path, size)
    # The boot manager installed: varno starts at its main window (on a disk
    # without it the info page follows the main window).
    PtyProgram([VARNO, "--disk=" + path, "--floppy=" + floppy, "/FASTINST"]).end(10)
    listing = subprocess.run([VARNO, "--list", "--disk=" + path], capture_output=True, text=True).stdout
    if "Boot manager: installed" not in listing:
        sys.exit("the boot manager could not be installed on the bench image")


def main():
    if not os.path.exists(VARNO):
        sys.exit("no program at " + VARNO)
    work = tempfile.mkdtemp(prefix="varno-bench-")
    try:
        sizes = [("64 MiB", 64 << 20), ("2 TiB", 2 << 40)]
        print("%-8s %-7s %12s %12s" % ("image", "program", "median ms", "peak KiB"))
        for label, size in sizes:
            image = os.path.join(work, "disk.img")
            make_installed_image(image, size, work)
            results = {}
            for name, command, ready, quit_keys in [
                ("varno", "{} --disk={} --floppy={}".format(VARNO, image, work), "Statusbericht", ["d"]),
                ("cfdisk", "cfdisk {}".format(image), "Device", ["q"]),
            ]:
                times, mems = [], []
                for _ in range(RUNS):
                    drawn, memory = one_run(command, ready, quit_keys, work)
                    if drawn is not None:
                        times.append(drawn * 1000)
                    if memory is not None:
                        mems.append(memory)
                med_t = statistics.median(times) if times else float("nan")
                med_m = statistics.median(mems) if mems else float("nan")
                results[name] = (med_t, med_m)
                print("%-8s %-7s %12.1f %12.0f   (%d/%d runs drawn)" % (label, name, med_t, med_m, len(times), RUNS))
            vt, vm = results["varno"]
            ct, cm = results["cfdisk"]
            print("%-8s ratio varno/cfdisk: time %.2f, memory %.2f" % (label, vt / ct, vm / cm))
            os.remove(image)
    finally:
        tmux("kill-server")
        shutil.rmtree(work, ignore_errors=True)
    print()
    sys.path.insert(0, HERE)
    import bench_plain_pty
    bench_plain_pty.measure(VARNO, RUNS)


if __name__ == "__main__":
    main()
