#!/usr/bin/env python3
"""Boots representative rows of the fault matrix in QEMU.

The base disk: syslinux's MBR (third-party code that starts the active
partition and needs nothing behind sector 1), two primaries with marker
boot sectors, the first active. varno_fault_matrix (first argument) runs
install, the restore from the floppy copy and the restore from the MBR copy
over it, each without a fault and with one write failing for good, and
exports what the first track holds afterwards with what the matrix says it
boots. Each result is booted: "manager" must show the boot menu,
"original" must start the active partition's marker.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MATRIX = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")
sys.path.insert(0, E2E)
import bootdisk  # noqa: E402
import e2eutil  # noqa: E402
from bootdisk import Part  # noqa: E402
from qemuharness import QemuVm, make_sparse_image, write_at  # noqa: E402
from test_geometry_probe import translated_geometry  # noqa: E402

SYSLINUX_MBR = "/usr/lib/syslinux/mbr/mbr.bin"    # Debian syslinux-common
MiB = 1 << 20
DISK_SIZE = 128 * MiB
GEOMETRY = translated_geometry(DISK_SIZE // 512)
PART_SIZE = 32768
STARTS = [2048, 2048 + PART_SIZE]
MARKERS = ["ENTRY1", "ENTRY2"]
MENU_ROW, NAME_COL = 7, 28
NAMES = ["Erste Partition", "Zweite Partition", "Dritte Partition", "Vierte Partition"]


def make_base(directory):
    img = make_sparse_image(os.path.join(directory, "base.img"), DISK_SIZE)
    parts = [Part(0x06, STARTS[0], PART_SIZE, 0x80), Part(0x83, STARTS[1], PART_SIZE)]
    for start, name in zip(STARTS, MARKERS):
        write_at(img, start * 512, e2eutil.marker_sector(name))
    with open(SYSLINUX_MBR, "rb") as f:
        code = f.read()[:440]
    write_at(img, 0, bootdisk.build_mbr(parts, GEOMETRY, code=code))
    return img


class BootRows(unittest.TestCase):
    def test_each_row_boots_as_the_matrix_says(self):
        with tempfile.TemporaryDirectory(prefix="faults-boot-") as d:
            base = make_base(d)
            out = os.path.join(d, "rows")
            os.mkdir(out)
            env = dict(os.environ, VARNO_FAULT_BOOT_BASE=base, VARNO_FAULT_EXPORT=out)
            subprocess.run([MATRIX, "--gtest_filter=FaultMatrix.BootRowsForQemu"], env=env,
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(out, "rows.txt")) as f:
                rows = [line.split() for line in f if line.strip()]
            self.assertEqual(len(rows), 8, rows)
            for name, boots in rows:
                with self.subTest(row=name):
                    self.assertIn(boots, ("manager", "original"), "every row here boots")
                    disk = os.path.join(d, name + ".img")
                    subprocess.run(["cp", "--sparse=always", base, disk], check=True)
                    with open(os.path.join(out, name + ".track"), "rb") as f:
                        write_at(disk, 0, f.read())
                    with QemuVm(disk=disk, copy=False) as vm:
                        if boots == "manager":
                            vm.wait_until(lambda: all(
                                vm.screen().text_at(MENU_ROW + i, NAME_COL, len(n)) == n
                                for i, n in enumerate(NAMES)), what="the boot menu")
                        else:
                            vm.wait_debugcon("MARK END")
                            mark = e2eutil.parse_marker(vm.debugcon_text())
                            self.assertIsNotNone(mark, "garbled marker report")
                            self.assertEqual(mark["name"], MARKERS[0])
                        vm.quit()
                    print("%-30s %-9s booted so" % (name, boots), flush=True)


def main():
    if MATRIX is None:
        print("usage: boot_rows.py VARNO_FAULT_MATRIX")
        sys.exit(2)
    if not os.path.exists(SYSLINUX_MBR):
        print("%s missing (Debian syslinux-common): skipped" % SYSLINUX_MBR)
        sys.exit(77)
    if shutil.which("qemu-system-i386") is None:
        print("qemu-system-i386 missing: skipped")
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
