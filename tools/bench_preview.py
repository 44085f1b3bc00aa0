#!/usr/bin/env python3
"""The boot preview and the listing's boot check, timed: from the start of
`varno --preview` until the boot menu is on the terminal (a plain
pseudo-terminal, no tmux), the CPU the preview takes while the menu waits
(from /proc/PID/stat, over a few seconds), and `varno --list` and
`--list --json` with the boot manager installed (the check included), with
the embedded PC switched off (VARNO_UNICORN empty) and on a disk without
the boot manager, beside `sfdisk -l` and `sfdisk --json` on the same image.
The programs run interleaved, round by round; medians. With valgrind, the
instructions of each listing as well (callgrind). Asserts nothing about
speed.

usage: tools/bench_preview.py [path/to/varno] [runs]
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
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import bench_plain_pty  # noqa: E402  (its run in a plain pseudo-terminal)
import e2eutil  # noqa: E402
from ptyharness import PtyProgram  # noqa: E402


def make_image(directory, name, varno=None):
    img = os.path.join(directory, name)
    e2eutil.make_image(img, 64 << 20, "label: dos\nstart=2048, size=40960, type=6\n")
    if varno:  # installed by the program itself (/FASTINST needs no terminal)
        env = {k: v for k, v in os.environ.items() if k != "TERM"}
        subprocess.run([varno, "--disk=" + img, "--floppy=" + directory, "/FASTINST"],
                       stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)
    return img


def preview_to_menu(varno, img):
    t = bench_plain_pty.one_run([varno, "--preview", "--disk=" + img], "xterm-256color", "silent",
                                "Autostart beginnt".encode())
    return float("nan") if t is None else t


def cpu_while_the_menu_waits(varno, img, seconds=3.0):
    """The share of a core the preview takes over `seconds` of a waiting
    menu (its countdown running)."""
    run = PtyProgram([varno, "--preview", "--disk=" + img])
    try:
        run.wait_for(b"Autostart beginnt")

        def cpu():
            with open("/proc/%d/stat" % run.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

        before, start = cpu(), time.monotonic()
        run.pump(seconds)
        return (cpu() - before) / (time.monotonic() - start)
    finally:
        run.kill()


def timed(cmd, env=None):
    t0 = time.monotonic()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, **(env or {})))
    return time.monotonic() - t0


def instructions(cmd, env=None):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--smc-check=all",
                        "--callgrind-out-file=/dev/null"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, env=dict(os.environ, **(env or {})))
    m = re.search(r"Collected : (\d+)", r.stderr)
    return int(m.group(1)) if m else None


def main():
    varno = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(HERE, "..", "build", "varno"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    directory = tempfile.mkdtemp(prefix="varno-bench-preview-")
    try:
        img = make_image(directory, "installed.img", varno)
        plain = make_image(directory, "plain.img")
        listings = [
            ("--list, boot check", [varno, "--list", "--disk=" + img], None, "sfdisk -l"),
            ("--list --json, boot check", [varno, "--list", "--json", "--disk=" + img], None,
             "sfdisk --json"),
            ("--list, PC switched off", [varno, "--list", "--disk=" + img], {"VARNO_UNICORN": ""},
             "sfdisk -l"),
            ("--list, no boot manager", [varno, "--list", "--disk=" + plain], None, "sfdisk -l"),
            ("--list --json, no boot manager", [varno, "--list", "--json", "--disk=" + plain], None,
             "sfdisk --json"),
            ("sfdisk -l", ["sfdisk", "-l", img], None, None),
            ("sfdisk --json", ["sfdisk", "--json", img], None, None),
        ]
        times = {name: [] for name, _, _, _ in listings}
        menu = []
        for _ in range(runs):  # interleaved: every program once per round
            menu.append(preview_to_menu(varno, img))
            for name, cmd, env, _ in listings:
                times[name].append(timed(cmd, env))
        medians = {name: statistics.median(t) * 1000 for name, t in times.items()}
        print("64 MiB image, median of %d interleaved rounds" % runs)
        print("%-34s %8.1f ms" % ("--preview: start to the menu", statistics.median(menu) * 1000))
        print("%-34s %8.1f %% of a core" % ("--preview: CPU while the menu waits",
                                             100 * cpu_while_the_menu_waits(varno, img)))
        counted = shutil.which("valgrind") is not None
        for name, cmd, env, peer in listings:
            line = "%-34s %8.2f ms" % (name, medians[name])
            if peer:
                line += "  %5.2f x %s" % (medians[name] / medians[peer], peer)
            if counted:
                n = instructions(cmd, env)
                line += "  %6.1f M instructions" % (n / 1e6) if n else ""
            print(line)
    finally:
        shutil.rmtree(directory, True)


if __name__ == "__main__":
    main()
