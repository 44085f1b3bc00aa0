"""Shared bits of the end-to-end tests: fixtures, built images, skipping."""

import contextlib
import os
import shutil
import stat
import subprocess
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE_SRC = os.path.join(HERE, "fixtures")

_assembled = {}
_asm_dir = None
_asm_lock = threading.Lock()


def fixture(name):
    """Path of the assembled fixture `name` (e.g. "probe").

    CTest passes the build's fixture directory in VARNO_E2E_FIXTURES; run by
    hand, the fixture is assembled with nasm into a temporary directory.
    """
    built = os.environ.get("VARNO_E2E_FIXTURES")
    if built:
        path = os.path.join(built, name + ".bin")
        if not os.path.exists(path):
            raise FileNotFoundError(path)
        return path
    with _asm_lock:
        return _assemble(name)


def _assemble(name):
    if name not in _assembled:
        global _asm_dir
        if _asm_dir is None:
            _asm_dir = tempfile.mkdtemp(prefix="varno-fixtures-")
            import atexit
            atexit.register(shutil.rmtree, _asm_dir, True)
        out = os.path.join(_asm_dir, name + ".bin")
        subprocess.run(["nasm", "-f", "bin", "-o", out,
                        os.path.join(FIXTURE_SRC, name + ".asm")], check=True)
        _assembled[name] = out
    return _assembled[name]


def fixture_bytes(name):
    with open(fixture(name), "rb") as f:
        return f.read()


def marker_sector(name):
    """The marker boot sector carrying `name` (at most 8 characters)."""
    if len(name) > 8:
        raise ValueError("marker name too long")
    data = fixture_bytes("marker")
    if data.count(b"@NAME@@@") != 1:
        raise AssertionError("marker placeholder not found")
    return data.replace(b"@NAME@@@", name.encode("ascii").ljust(8))


_MARK_RE = None


def parse_marker(log):
    """The report of the marker boot sector from a debug-console log.

    Returns a dict (name, dl, ds, si, ss, sp, ticks, entry: 16 bytes,
    m600: 512 bytes), or None when no complete report is there.
    """
    import re
    global _MARK_RE
    if _MARK_RE is None:
        _MARK_RE = re.compile(
            r"MARK (?P<name>.{8}) DL=(?P<dl>\w\w) DS=(?P<ds>\w{4}) SI=(?P<si>\w{4}) "
            r"SS=(?P<ss>\w{4}) SP=(?P<sp>\w{4}) T=(?P<t>\w{4})\n"
            r"ENT=(?P<ent>[0-9A-F ]{47})\n"
            r"M600=(?P<m600>[0-9A-F]{1024})\n"
            r"MARK END")
    m = _MARK_RE.search(log)
    if not m:
        return None
    return {
        "name": m["name"].rstrip(),
        "dl": int(m["dl"], 16), "ds": int(m["ds"], 16), "si": int(m["si"], 16),
        "ss": int(m["ss"], 16), "sp": int(m["sp"], 16), "ticks": int(m["t"], 16),
        "entry": bytes.fromhex(m["ent"]),
        "m600": bytes.fromhex(m["m600"]),
    }


@contextlib.contextmanager
def loop_device(test, image, sector_size=None):
    """A loop device over `image` for the `with` block, detached afterwards;
    `test` is skipped where loop devices cannot be set up (not root). With
    sector_size the device has logical sectors of that many bytes."""
    if os.geteuid() != 0 or not os.path.exists("/dev/loop-control"):
        test.skipTest("no loop devices here")
    size = ["-b", str(sector_size)] if sector_size else []
    r = subprocess.run(["losetup", *size, "--show", "-f", image], capture_output=True, text=True)
    if r.returncode != 0:
        test.skipTest("losetup: " + r.stderr.strip())
    loop = r.stdout.strip()
    try:
        yield loop
    finally:
        subprocess.run(["losetup", "-d", loop], capture_output=True)


def partition_node(loop, n, node):
    """Makes a block-device node at `node` for partition n of `loop`, as the
    kernel lists it in /sys (no udev needed); False when the kernel has no
    such partition."""
    name = os.path.basename(loop)
    sysdev = "/sys/block/%s/%sp%d/dev" % (name, name, n)
    if not os.path.exists(sysdev):
        return False
    with open(sysdev) as f:
        major, minor = (int(x) for x in f.read().split(":"))
    os.mknod(node, 0o600 | stat.S_IFBLK, os.makedev(major, minor))
    return True
