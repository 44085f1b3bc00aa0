#!/usr/bin/env python3
"""Start-up in a plain pseudo-terminal (no tmux, no screen): time from the
start of the program until its first screen is drawn, for varno and cfdisk on
the same 64 MiB image, under several TERM values and two kinds of terminal:

- "silent":   a terminal that answers none of the queries a program may send
              (what a Linux console does, and a default xterm or VTE terminal
              for most of them);
- "answers":  a terminal that answers every query it recognises at once
              (answerback, device attributes, cursor position, colours,
              font and title), like a fully featured xterm.

Prints the median of several runs and the ratio varno/cfdisk; asserts
nothing about speed. Python 3 standard library only.

usage: tools/bench_plain_pty.py [path/to/varno] [runs]
"""
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2eutil import make_image  # noqa: E402
from ptyharness import PtyProgram  # noqa: E402

TERMS = ["linux", "xterm-256color", "tmux-256color"]
KINDS = ["silent", "answers"]

# Replies of a terminal that answers everything (xterm-like values).
REPLIES = [
    (b"\x05", b"xterm"),                                   # ENQ: answerback
    (b"\x1b[>c", b"\x1b[>41;380;0c"),                      # secondary DA
    (b"\x1b[>0c", b"\x1b[>41;380;0c"),
    (b"\x1b[c", b"\x1b[?64;1;2;6;9;15;18;21;22c"),         # primary DA
    (b"\x1b[0c", b"\x1b[?64;1;2;6;9;15;18;21;22c"),
    (b"\x1b[6n", b"\x1b[1;1R"),                            # cursor position
    (b"\x1b]50;?\x07", b"\x1b]50;fixed\x07"),               # font
    (b"\x1b[21t", b"\x1b]lxterm\x1b\\"),                   # title
    (b"\x1b]10;?\x07", b"\x1b]10;rgb:0000/0000/0000\x07"),  # colours
    (b"\x1b]11;?\x07", b"\x1b]11;rgb:ffff/ffff/ffff\x07"),
]
COLOUR_QUERY = re.compile(rb"\x1b\]4;(\d+);\?\x07")


def answer(chunk):
    """What a terminal that answers everything sends back for chunk."""
    reply = b""
    for query, response in REPLIES:
        reply += response * chunk.count(query)
    for m in COLOUR_QUERY.finditer(chunk):
        reply += b"\x1b]4;" + m.group(1) + b";rgb:8080/8080/8080\x07"
    return reply


def one_run(argv, term, kind, ready, timeout=10.0):
    """Seconds from the start until ready is visible; None when it never is."""
    run = PtyProgram(argv, term, answer=answer if kind == "answers" else None)
    try:
        if run.wait_for(ready, timeout):
            return time.monotonic() - run.started
        return None
    finally:
        run.kill()


def median_ms(argv, term, kind, ready, runs):
    times = [t * 1000 for t in (one_run(argv, term, kind, ready) for _ in range(runs)) if t is not None]
    return (statistics.median(times) if times else float("nan")), len(times)


def measure(varno, runs, out=sys.stdout):
    work = tempfile.mkdtemp(prefix="varno-bench-pty-")
    try:
        image = os.path.join(work, "disk.img")
        make_image(image, 64 << 20)
        floppy = os.path.join(work, "A")
        os.mkdir(floppy)
        programs = [("varno", [varno, "--disk=" + image, "--floppy=" + floppy], b"Statusbericht"),
                    ("cfdisk", ["cfdisk", image], b"Device")]
        print("plain pseudo-terminal, 64 MiB image, median of %d runs (ms)" % runs, file=out)
        print("%-16s %-8s %10s %10s %8s" % ("TERM", "terminal", "varno", "cfdisk", "ratio"), file=out)
        for term in TERMS:
            for kind in KINDS:
                figures = {}
                for name, argv, ready in programs:
                    figures[name] = median_ms(argv, term, kind, ready, runs)
                (vt, vn), (ct, cn) = figures["varno"], figures["cfdisk"]
                note = "" if vn == cn == runs else "   (drawn %d/%d and %d/%d)" % (vn, runs, cn, runs)
                print("%-16s %-8s %10.1f %10.1f %8.2f%s" % (term, kind, vt, ct, vt / ct, note), file=out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    varno = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "varno"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    if not os.path.exists(varno):
        sys.exit("no program at " + varno)
    if not shutil.which("cfdisk"):
        sys.exit("cfdisk (util-linux) is needed for the comparison")
    measure(varno, runs)


if __name__ == "__main__":
    main()
