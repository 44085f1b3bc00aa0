#!/usr/bin/env python3
"""The BIOS geometry of an image without a partition table, read in QEMU.

A probe boot sector asks SeaBIOS (INT 13h 08h, 41h, 48h on drive 80h) and
prints the answers to port E9h. The classic geometry must follow the LBA
translation rule that the program's platform layer uses for disk images.
"""

import os
import re
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2eutil  # noqa: E402
from qemuharness import QemuVm, make_sparse_image, write_at  # noqa: E402

MiB = 1 << 20
GiB = 1 << 30


def translated_geometry(total_sectors):
    """(Cylinders, Heads, SectorsPerTrack) the BIOS reports for an image.

    63 sectors per track; heads from h = total / 63 / 1024; the BIOS keeps one
    cylinder back, and Cylinders counts cylinders (highest number + 1).
    """
    h = total_sectors // 63 // 1024
    if h > 128:
        heads = 255
    elif h > 64:
        heads = 128
    elif h > 32:
        heads = 64
    elif h > 16:
        heads = 32
    else:
        heads = 16
    cylinders = min(1024, total_sectors // 63 // heads) - 1
    return cylinders, heads, 63


# Image sizes in bytes, each with the geometry we expect written out where
# it was measured by hand; None means "the rule decides".
CASES = [
    (64 * MiB, (129, 16, 63)),
    (100 * MiB, None),
    (504 * MiB, None),                  # exactly 1024 x 16 x 63 sectors
    (1024 * 16 * 63 * 512 * 17 // 16, None),   # h = 17: first size with 32 heads
    (1000 * 1000 * 1000, None),         # not a power of two
    (1 * GiB, (1023, 32, 63)),
    (2 * GiB, (519, 128, 63)),
    (4 * GiB, (521, 255, 63)),
    (8 * GiB, None),
    (100 * GiB, None),
]

LINE_RE = {
    "F08": re.compile(r"^F08 CF=(\d) AX=(\w{4}) BX=(\w{4}) CX=(\w{4}) DX=(\w{4})$", re.M),
    "F41": re.compile(r"^F41 CF=(\d) AX=(\w{4}) BX=(\w{4}) CX=(\w{4}) DX=(\w{4})$", re.M),
    "F48": re.compile(r"^F48 CF=(\d) AX=(\w{4}) BUF=((?: \w\w){30})$", re.M),
    "BOOT": re.compile(r"^BOOT DL=(\w\w)$", re.M),
}


def parse_probe(log):
    out = {}
    for key, rx in LINE_RE.items():
        m = rx.search(log)
        if not m:
            raise AssertionError("probe line %s missing in:\n%s" % (key, log))
        out[key] = m.groups()
    f08 = out["F08"]
    cx, dx = int(f08[3], 16), int(f08[4], 16)
    buf = bytes(int(x, 16) for x in out["F48"][2].split())
    return {
        "boot_dl": int(out["BOOT"][0], 16),
        "f08_cf": int(f08[0]), "f08_ah": int(f08[1], 16) >> 8,
        "drives": dx & 0xFF,
        # highest cylinder + 1, highest head + 1, highest sector
        "chs": (((cx >> 8) | ((cx & 0xC0) << 2)) + 1, (dx >> 8) + 1, cx & 0x3F),
        "f41_cf": int(out["F41"][0]), "f41_ah": int(out["F41"][1], 16) >> 8,
        "f41_bx": int(out["F41"][2], 16),
        "f48_cf": int(out["F48"][0]),
        "f48_size": int.from_bytes(buf[0:2], "little"),
        "f48_chs": (int.from_bytes(buf[4:8], "little"), int.from_bytes(buf[8:12], "little"),
                    int.from_bytes(buf[12:16], "little")),
        "f48_total": int.from_bytes(buf[16:24], "little"),
        "f48_bps": int.from_bytes(buf[24:26], "little"),
    }


def boot_probe(size):
    with tempfile.TemporaryDirectory(prefix="varno-geo-") as d:
        img = make_sparse_image(os.path.join(d, "probe.img"), size)
        write_at(img, 0, e2eutil.fixture_bytes("probe"))
        with QemuVm(disk=img, copy=False) as vm:
            return parse_probe(vm.wait_debugcon("PROBE END"))


class RuleTest(unittest.TestCase):
    """The rule itself, on the figures measured by hand."""

    def test_measured_figures(self):
        for size, expected in CASES:
            if expected is not None:
                with self.subTest(size=size):
                    self.assertEqual(translated_geometry(size // 512), expected)


class ProbeGeometryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sizes = [size for size, _ in CASES]
        with ThreadPoolExecutor(max_workers=4) as pool:
            cls.results = dict(zip(sizes, pool.map(boot_probe, sizes)))

    def test_classic_geometry_follows_rule(self):
        for size, expected in CASES:
            with self.subTest(size=size):
                r = self.results[size]
                self.assertEqual((r["f08_cf"], r["f08_ah"]), (0, 0))
                self.assertEqual(r["drives"], 1)
                self.assertEqual(r["chs"], translated_geometry(size // 512))
                if expected is not None:
                    self.assertEqual(r["chs"], expected)

    def test_extensions_present_with_true_size(self):
        for size, _ in CASES:
            with self.subTest(size=size):
                r = self.results[size]
                self.assertEqual(r["boot_dl"], 0x80)
                self.assertEqual(r["f41_cf"], 0)
                self.assertEqual(r["f41_bx"], 0xAA55)
                self.assertNotEqual(r["f41_ah"], 0)
                self.assertEqual(r["f48_cf"], 0)
                self.assertGreaterEqual(r["f48_size"], 0x1A)
                self.assertEqual(r["f48_total"], size // 512)
                self.assertEqual(r["f48_bps"], 512)
                self.assertEqual(r["f48_chs"][2], 63)


if __name__ == "__main__":
    unittest.main(verbosity=2)
