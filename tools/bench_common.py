"""What the benches in tools/ share: the bench image with the boot manager
installed (so that the program's start ends at its main window, with no
info page after it) and interleaved rounds (each round runs every program
once, in an order that turns from round to round, so that a slow spell of
the machine falls on all of them alike)."""
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2eutil import make_image  # noqa: E402


def med(values):
    """The median of the figures that were taken (None: not taken)."""
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def no_terminal_env():
    return {k: v for k, v in os.environ.items() if k != "TERM"}


def install(varno, image, floppy):
    """/FASTINST without a terminal; its exit status."""
    return subprocess.run([varno, "--disk=" + image, "--floppy=" + floppy, "/FASTINST"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=no_terminal_env()).returncode


def make_installed_image(varno, path, size, floppy, script="label: dos\n"):
    """A sparse image with a DOS label (neither varno nor cfdisk starts with
    a question of its own) and the boot manager installed by varno."""
    make_image(path, size, script)
    install(varno, path, floppy)
    listing = subprocess.run([varno, "--list", "--disk=" + path], capture_output=True,
                             text=True).stdout
    if "Boot manager: installed" not in listing:
        sys.exit("the boot manager could not be installed on the bench image " + path)


def rounds(runs, contenders):
    """contenders: [(name, run)], run() -> a figure or None. The figures by
    name over `runs` interleaved rounds."""
    values = {name: [] for name, _ in contenders}
    for r in range(runs):
        k = r % len(contenders)
        for name, run in contenders[k:] + contenders[:k]:
            values[name].append(run())
    return values


def interleaved(runs, contenders):
    """The medians of rounds()."""
    return {name: med(v) for name, v in rounds(runs, contenders).items()}
