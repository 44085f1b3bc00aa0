"""Shared bits of the end-to-end tests: fixtures, built images, skipping,
disk images made and read with sfdisk, the boot-track layout's values and
the user records written with them."""

import contextlib
import hashlib
import os
import re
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


def digest(path):
    """The SHA-256 of a file, read in pieces (sparse images are large)."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def make_image(path, size, script="label: dos\n"):
    """A sparse image of `size` bytes with the table sfdisk makes from script."""
    with open(path, "wb") as f:
        f.truncate(size)
    subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", path], input=script,
                   text=True, capture_output=True, check=True)


def track(path, sectors=17):
    """The first `sectors` sectors of an image: the boot track and the table."""
    with open(path, "rb") as f:
        return f.read(sectors * 512)


def sfdisk_dump(image):
    """The table as sfdisk reads it: {number: (start, size, type, bootable)}."""
    out = subprocess.run(["sfdisk", "--dump", image], capture_output=True, text=True,
                         check=True).stdout
    parts = {}
    for line in out.splitlines():
        m = re.match(r"\S*?(\d+) : start=\s*(\d+), size=\s*(\d+), type=(\w+)(, bootable)?", line)
        if m:
            parts[int(m.group(1))] = (int(m.group(2)), int(m.group(3)), int(m.group(4), 16),
                                      bool(m.group(5)))
    return parts


def disk_id(image):
    """The disk identifier as sfdisk reads it (bytes 1B8h-1BBh), e.g. "0x78563412"."""
    return subprocess.run(["sfdisk", "--disk-id", image], capture_output=True, text=True,
                          check=True).stdout.strip()


def size_column(sectors, point):
    """The size column of the partition list (12 characters) for a number of
    sectors, worked out here from sfdisk's numbers: three decimals after
    `point` in the largest unit of at least one."""
    size = sectors * 512.0
    for e, unit in ((40, "T"), (30, "G"), (20, "M")):
        if size >= 2.0 ** e:
            break
    else:
        e, unit = (10, "K") if size > 1024 else (0, "")
    text = ("%.3f" % (size / 2.0 ** e)).replace(".", point) + " " + unit + "Byte"
    return text.rjust(15)[:12]


def read_layout(path):
    """The numeric constants of the layout.inc the build generates from the
    boot-track layout: {name: value}."""
    values = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"(k\w+)\s+equ\s+(0x[0-9A-Fa-f]+|\d+)\s*$", line)
            if m:
                values[m.group(1)] = int(m.group(2), 0)
    return values


LAYOUT_PATH = os.environ.get("VARNO_BM_LAYOUT")
LAYOUT = read_layout(LAYOUT_PATH) if LAYOUT_PATH and os.path.exists(LAYOUT_PATH) else None


def _user_fields(u):
    at = LAYOUT["kMbrUserTable"] + LAYOUT["kUserRecordSize"] * u
    name = at + LAYOUT["kUserName"]
    password = at + LAYOUT["kUserPassword"]
    return (slice(name, name + LAYOUT["kUserNameLength"]),
            slice(password, password + LAYOUT["kUserPasswordLength"]),
            at + LAYOUT["kUserRights"], at + LAYOUT["kUserReserved"])


def store_users(sector1, users):
    """Writes user records u = 0.. into sector1 (a bytearray) the way the user
    management stores them: users are (name, password, rights)."""
    mask = LAYOUT["kFieldMask"]
    for u, (name, password, rights) in enumerate(users):
        name_at, password_at, rights_at, _ = _user_fields(u)
        sector1[name_at] = bytes(b ^ mask for b in
                                 name.encode("cp437").ljust(name_at.stop - name_at.start))
        sector1[password_at] = bytes(b ^ mask for b in password.encode("cp437")
                                     .ljust(password_at.stop - password_at.start))
        sector1[rights_at] = rights


def user_record(sector1, u):
    """User record u of sector1: (name, password) unmasked as bytes, the
    rights byte and the reserved byte after it."""
    mask = LAYOUT["kFieldMask"]
    name_at, password_at, rights_at, last = _user_fields(u)
    return (bytes(b ^ mask for b in sector1[name_at]),
            bytes(b ^ mask for b in sector1[password_at]), sector1[rights_at], sector1[last])
