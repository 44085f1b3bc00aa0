#!/usr/bin/env python3
"""The boot preview and the listing's boot check, timed: from the start of
`varno --preview` until the boot menu is on the terminal (a plain
pseudo-terminal, no tmux), and `varno --list` with and without the check
(VARNO_UNICORN empty switches the embedded PC off), beside `sfdisk --dump`
on the same image. Medians of several runs; asserts nothing about speed.

usage: tools/bench_preview.py [path/to/varno] [runs]
"""
import os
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


def make_image(directory, varno):
    img = os.path.join(directory, "bench.img")
    e2eutil.make_image(img, 64 << 20, "label: dos\nstart=2048, size=40960, type=6\n")
    # installed by the program itself (/FASTINST needs no terminal)
    env = {k: v for k, v in os.environ.items() if k != "TERM"}
    subprocess.run([varno, "--disk=" + img, "--floppy=" + directory, "/FASTINST"],
                   stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)
    return img


def preview_to_menu(varno, img):
    t = bench_plain_pty.one_run([varno, "--preview", "--disk=" + img], "xterm-256color", "silent",
                                "Autostart beginnt".encode())
    return float("nan") if t is None else t


def timed(cmd, env=None):
    t0 = time.monotonic()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, **(env or {})))
    return time.monotonic() - t0


def main():
    varno = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(HERE, "..", "build", "varno"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    directory = tempfile.mkdtemp(prefix="varno-bench-preview-")
    try:
        img = make_image(directory, varno)
        rows = [
            ("--preview: start to the menu", [preview_to_menu(varno, img) for _ in range(runs)]),
            ("--list without the check",
             [timed([varno, "--list", "--disk=" + img], {"VARNO_UNICORN": ""}) for _ in range(runs)]),
            ("--list with the check", [timed([varno, "--list", "--disk=" + img]) for _ in range(runs)]),
            ("--list --json with the check",
             [timed([varno, "--list", "--json", "--disk=" + img]) for _ in range(runs)]),
            ("sfdisk --dump (peer)", [timed(["sfdisk", "--dump", img]) for _ in range(runs)]),
        ]
        print("64 MiB image, median of %d runs (ms)" % runs)
        for name, times in rows:
            print("%-32s %8.1f" % (name, statistics.median(times) * 1000))
        without, with_check = (statistics.median(rows[1][1]), statistics.median(rows[2][1]))
        print("%-32s %8.1f" % ("the check adds", (with_check - without) * 1000))
    finally:
        shutil.rmtree(directory, True)


if __name__ == "__main__":
    main()
