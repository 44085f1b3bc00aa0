#!/usr/bin/env python3
"""Start-up benchmark: time until the main window is drawn, and peak memory,
for varno and cfdisk on a 64 MiB and a 2 TiB sparse image inside tmux, then
the same start-up in a plain pseudo-terminal under several TERM values, with
a terminal that answers no query and one that answers every query
(tools/bench_plain_pty.py). Prints figures, asserts nothing about speed.

The boot manager is installed on the image first, so that varno's start
ends at the main window rather than at the info page, and its quit key ends
it. The two programs run in interleaved rounds, each run with a tmux server
of its own (its socket in the bench's own folder, named for the run). A start is timed to
the screen's last change, once the screen showed the ready text and then
stood still for 100 ms: the ready text is drawn before the rest of the
frame is.

usage: tools/bench_startup.py [path/to/varno] [runs]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_common import make_installed_image, med, rounds  # noqa: E402
VARNO = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "varno"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7


def one_run(command, ready_text, quit_keys, workdir):
    """Seconds from the start until the screen that shows ready_text was
    complete, and GNU time's peak RSS (KiB); None for what was not seen."""
    one_run.count = getattr(one_run, "count", 0) + 1
    socket = os.path.join(workdir, "tmux-%d" % one_run.count)

    def tmux(*args):
        return subprocess.run(["tmux", "-S", socket, *args], capture_output=True, text=True)

    memfile = os.path.join(workdir, "mem")
    if os.path.exists(memfile):
        os.remove(memfile)
    shell = "TERM=tmux-256color /usr/bin/time -f %M -o {} {} 2>/dev/null".format(memfile, command)
    start = time.monotonic()
    tmux("-f", "/dev/null", "new-session", "-d", "-s", "bench", "-x", "80", "-y", "25", shell)
    tmux("set", "-g", "escape-time", "0")
    tmux("set", "-g", "status", "off")
    drawn = None
    try:
        shown, changed = "", start
        deadline = start + 20
        while time.monotonic() < deadline:
            screen = tmux("capture-pane", "-p", "-t", "bench").stdout
            now = time.monotonic()
            if screen != shown:
                shown, changed = screen, now
            elif ready_text in shown and now - changed >= 0.1:
                drawn = changed - start
                break
            time.sleep(0.002)
        for key in quit_keys:
            tmux("send-keys", "-t", "bench", key)
            time.sleep(0.2)
        for _ in range(200):
            if os.path.exists(memfile) and open(memfile).read().strip():
                break
            time.sleep(0.05)
    finally:
        tmux("kill-server")
    memory = None
    try:
        memory = int(open(memfile).read().split()[-1])
    except (OSError, ValueError, IndexError):
        pass
    return drawn, memory


def main():
    if not os.path.exists(VARNO):
        sys.exit("no program at " + VARNO)
    work = tempfile.mkdtemp(prefix="varno-bench-")
    try:
        sizes = [("64 MiB", 64 << 20), ("2 TiB", 2 << 40)]
        print("%-8s %-7s %12s %12s" % ("image", "program", "median ms", "peak KiB"))
        for label, size in sizes:
            image = os.path.join(work, "disk.img")
            make_installed_image(VARNO, image, size, work)
            figures = rounds(RUNS, [
                ("varno", lambda: one_run("{} --disk={} --floppy={}".format(VARNO, image, work),
                                          "Statusbericht", ["d"], work)),
                ("cfdisk", lambda: one_run("cfdisk {}".format(image), "Device", ["q"], work))])
            results = {}
            for name, runs in figures.items():
                times = [drawn * 1000 for drawn, _ in runs if drawn is not None]
                results[name] = (med(times), med([memory for _, memory in runs]))
                print("%-8s %-7s %12.1f %12.0f   (%d/%d runs drawn)" % (
                    label, name, results[name][0], results[name][1], len(times), RUNS))
            (vt, vm), (ct, cm) = results["varno"], results["cfdisk"]
            print("%-8s ratio varno/cfdisk: time %.2f, memory %.2f" % (label, vt / ct, vm / cm))
            os.remove(image)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print()
    import bench_plain_pty
    bench_plain_pty.measure(VARNO, RUNS)


if __name__ == "__main__":
    main()
