#!/usr/bin/env python3
"""The whole round trip on a disk image whose MBR is third-party boot code
that starts the active partition (syslinux's mbr.bin): boot it, back the
track up to a FAT floppy image and install the boot manager, boot into the
menu and start a partition, remove the boot manager again (from the floppy
copy or from the original-MBR copy in sector 2), boot again.

The operations run through varno_install_driver (first argument), the
program's logic over the real image and floppy backends. Run by CTest with
the built images in VARNO_BM_MBR / VARNO_BM_SCREEN / VARNO_BM_MAIN.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DRIVER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bootdisk  # noqa: E402
import e2eutil  # noqa: E402
from bootdisk import Part  # noqa: E402
from qemuharness import QemuVm, make_sparse_image, read_at, write_at  # noqa: E402
from test_geometry_probe import translated_geometry  # noqa: E402

IMAGES = bootdisk.BootImages.from_environment()
SYSLINUX_MBR = "/usr/lib/syslinux/mbr/mbr.bin"    # Debian syslinux-common

MiB = 1 << 20
DISK_SIZE = 128 * MiB
GEOMETRY = translated_geometry(DISK_SIZE // 512)
TRACK = GEOMETRY[2]                                 # sectors per track (63)
PART_SIZE = 32768
STARTS = [2048, 2048 + PART_SIZE, 2048 + 2 * PART_SIZE]
MARKERS = ["ENTRY1", "ENTRY2", "ENTRY3"]
NAMES = ["Erste Partition", "Zweite Partition", "Dritte Partition", "Vierte Partition"]
MENU_ROW, NAME_COL = 7, 28
HIDEABLE = {0x01, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x0F}


def reveal(t):
    return t & ~0x10 if t & 0x10 and (t & ~0x10) in HIDEABLE else t


def make_disk(directory, types, active):
    """Three primaries with marker boot sectors, syslinux's MBR (which needs
    nothing behind it, so sectors 2-17 stay empty), and data of its own in
    every sector of the first track from sector 18 on."""
    img = make_sparse_image(os.path.join(directory, "disk.img"), DISK_SIZE)
    parts = []
    for i, t in enumerate(types):
        parts.append(Part(t, STARTS[i], PART_SIZE, 0x80 if i == active else 0x00))
        write_at(img, STARTS[i] * 512, e2eutil.marker_sector(MARKERS[i]))
    with open(SYSLINUX_MBR, "rb") as f:
        code = f.read()[:440]
    write_at(img, 0, bootdisk.build_mbr(parts, GEOMETRY, code=code))
    for d in range(18, TRACK + 1):
        write_at(img, (d - 1) * 512, bytes((d * 29 + i) & 0xFF for i in range(512)))
    return img


def make_floppy(directory):
    path = os.path.join(directory, "floppy.img")
    subprocess.run(["mformat", "-C", "-f", "1440", "-i", path, "::"], check=True)
    return path


def floppy_file(floppy, name="BOOTRACK.(!)"):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "f")
        r = subprocess.run(["mcopy", "-i", floppy, "::" + name, out], capture_output=True)
        if r.returncode != 0:
            return None
        with open(out, "rb") as f:
            return f.read()


def drive(img, floppy, operation, *answers, fail_write_sector=None):
    """Runs one operation; returns (exit code, printed lines)."""
    extra = [] if fail_write_sector is None else ["--fail-write-sector=%d" % fail_write_sector]
    r = subprocess.run([DRIVER, "--disk=" + img, "--floppy=" + floppy, *extra, operation,
                        *[str(a) for a in answers]],
                       capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout.splitlines(), r.stderr


def boxes(lines):
    return [l for l in lines if l.startswith("BOX ")]


def boot_to_marker(img, keys=()):
    """Boots the image (in place) and returns the marker's report and the
    screen; keys are sent once the boot-manager menu is up."""
    with QemuVm(disk=img, copy=False) as vm:
        if keys:
            vm.wait_until(lambda: all(vm.screen().text_at(MENU_ROW + i, NAME_COL, len(n)) == n
                                      for i, n in enumerate(NAMES)),
                          what="the boot menu")
            for k in keys:
                vm.send_key(k)
        vm.wait_debugcon("MARK END")
        mark = e2eutil.parse_marker(vm.debugcon_text())
        screen = vm.screen()
        vm.quit()
    if mark is None:
        raise AssertionError("garbled marker report")
    return mark, screen


def track_of(img):
    return read_at(img, 0, TRACK * 512)


def table(sector):
    return bootdisk.table_entries(sector)


class RoundTrip(unittest.TestCase):
    def setUp(self):
        if IMAGES is None:
            self.skipTest("boot images not given (%s)" % bootdisk.BootImages.missing_reason())
        if DRIVER is None or not os.path.exists(DRIVER):
            self.skipTest("varno_install_driver not given")
        self.dir = tempfile.mkdtemp(prefix="varno-install-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def check_booted(self, mark, index, sector1):
        self.assertEqual(mark["name"], MARKERS[index])
        self.assertEqual(mark["dl"], 0x80)
        self.assertEqual(mark["entry"], sector1[0x1BE + 16 * index:0x1BE + 16 * index + 16])

    def keeps_disk_id(self, img, after):
        """The disk identifier (what PARTUUID= names) is the one the disk was
        made with, after every operation and every start through the menu."""
        self.assertEqual(e2eutil.disk_id(img), "0x78563412", "after " + after)

    def installed_as_composed(self, img, before):
        """Sectors 1-17 as the installer composes them over `before`."""
        expected = bootdisk.compose_track(before[:512], IMAGES.template, IMAGES.screen,
                                          IMAGES.main)
        self.assertEqual(track_of(img)[:17 * 512], expected)
        self.assertEqual(track_of(img)[17 * 512:], before[17 * 512:], "sectors 18-63 untouched")

    def test_backup_install_boot_remove_from_floppy_boot(self):
        img = make_disk(self.dir, [0x07, 0x1B, 0x83], active=1)
        floppy = make_floppy(self.dir)
        original = track_of(img)

        # The third-party MBR boots the active partition.
        mark, _ = boot_to_marker(img)
        self.check_booted(mark, 1, original[:512])

        # "&Installieren": floppy question OK, completion box OK.
        rc, lines, err = drive(img, floppy, "install", 1, 1)
        self.assertEqual(rc, 0, err + "\n".join(lines))
        self.assertEqual([b.split(" | ")[0] for b in boxes(lines)],
                         ["BOX 1 Aktuellen Boot-Track sichern", "BOX 0 Boot-Manager installieren"])
        self.assertIn("NOTICE Aktuellen Boot-Track sichern | Sichere Sektor 63 von 63", lines)
        self.assertEqual(floppy_file(floppy), original, "the floppy copy is the whole track")
        self.installed_as_composed(img, original)
        self.keeps_disk_id(img, "the installation")

        # The menu comes up; F1 starts the first entry, which becomes active.
        mark, screen = boot_to_marker(img, keys=["f1"])
        after_boot = read_at(img, 0, 512)
        self.check_booted(mark, 0, after_boot)
        self.keeps_disk_id(img, "a start through the menu")
        self.assertEqual([e[0] for e in table(after_boot)], [0x80, 0, 0, 0])
        self.assertIn(b"VARNOTRK_V1.6.0", after_boot)

        # "&Ent&fernen" from the floppy copy: Ja, OK, then "Fertig!".
        rc, lines, err = drive(img, floppy, "remove", 6, 1, 1)
        self.assertEqual(rc, 0, err + "\n".join(lines))
        self.assertEqual([b.split(" | ")[1] for b in boxes(lines)][-1],
                         "Fertig! Der Bootmanager wurde von der Platte entfernt.")
        self.assertEqual(len(boxes(lines)), 3, "no on-disk question after a good restore")
        self.keeps_disk_id(img, "the restore from the floppy")
        restored = track_of(img)
        self.assertEqual(restored[512:], original[512:], "sectors 2-63 from the copy")
        self.assertEqual(restored[:446], original[:446], "syslinux's code is back")
        self.assertEqual(restored[510:512], original[510:512])
        # The table is the one on the disk before the removal, types unhidden.
        self.assertEqual([(s, reveal(t), a, c) for s, t, a, c in table(after_boot)],
                         table(restored))
        self.assertTrue(all(reveal(e[1]) == e[1] for e in table(restored)))

        # The original MBR boots the partition that is active now.
        mark, _ = boot_to_marker(img)
        self.check_booted(mark, 0, restored[:512])

    def test_fastinst_boot_remove_from_mbr_copy_boot(self):
        img = make_disk(self.dir, [0x17, 0x0B, 0x83], active=2)
        floppy = make_floppy(self.dir)
        original = track_of(img)

        # "/FASTINST": no floppy question, no completion box, code 0.
        rc, lines, err = drive(img, floppy, "fastinstall")
        self.assertEqual(rc, 0, err + "\n".join(lines))
        self.assertEqual(boxes(lines), [])
        self.assertIsNone(floppy_file(floppy), "no backup")
        self.installed_as_composed(img, original)
        self.keeps_disk_id(img, "/FASTINST")

        # A second /FASTINST over it keeps the original-MBR copy.
        rc, lines, err = drive(img, floppy, "fastinstall")
        self.assertEqual(rc, 0, err)
        self.assertEqual(read_at(img, 512, 512), original[:512])
        self.keeps_disk_id(img, "the second /FASTINST")

        # F2 starts the second entry; single-user mode unhides the first.
        mark, _ = boot_to_marker(img, keys=["f2"])
        after_boot = read_at(img, 0, 512)
        self.check_booted(mark, 1, after_boot)
        self.keeps_disk_id(img, "a start through the menu")

        # Hide the third one meanwhile: the removal must carry today's table.
        s1 = bytearray(after_boot)
        s1[0x1BE + 32 + 4] = 0x1C
        write_at(img, 0, bytes(s1))
        bm_track = track_of(img)

        # "&Ent&fernen" without the floppy: Nein, OK, "Fertig!".
        rc, lines, err = drive(img, floppy, "remove", 7, 1, 1)
        self.assertEqual(rc, 0, err + "\n".join(lines))
        self.assertEqual(len(boxes(lines)), 3)
        self.keeps_disk_id(img, "the removal through the MBR copy")
        restored = track_of(img)
        self.assertEqual(restored[:440], original[:440], "boot code from sector 2")
        self.assertEqual(restored[440:446], bytes(s1[440:446]), "the disk identifier kept")
        self.assertEqual(restored[512:], bm_track[512:], "only sector 1 written")
        self.assertEqual([(s, reveal(t), a, c) for s, t, a, c in table(bytes(s1))],
                         table(restored))
        self.assertEqual(table(restored)[2][1], 0x0C)

        mark, _ = boot_to_marker(img)
        self.check_booted(mark, 1, restored[:512])

    def test_a_restore_cut_short_leaves_a_disk_that_boots(self):
        """The floppy restore writes sector 2 and 18-63, then sector 1, then
        3-17. A write failure at sector 1 leaves the boot manager whole; one
        at sector 3 leaves the original MBR, which needs nothing behind it.
        Both times the floppy copy is intact and finishes the job."""
        img = make_disk(self.dir, [0x07, 0x0B, 0x83], active=1)
        floppy = make_floppy(self.dir)
        original = track_of(img)
        rc, lines, err = drive(img, floppy, "install", 1, 1)
        self.assertEqual(rc, 0, err + "\n".join(lines))
        installed = img + ".installed"
        shutil.copyfile(img, installed)

        for sector, menu in ((1, True), (3, False)):
            with self.subTest(failing_sector=sector):
                shutil.copyfile(installed, img)
                # Ja, OK, then the fatal box.
                rc, lines, err = drive(img, floppy, "remove", 6, 1, 1, fail_write_sector=sector)
                self.assertEqual(rc, 1, err + "\n".join(lines))
                self.assertIn("Die Sicherheitskopie auf der Diskette ist unverändert",
                              boxes(lines)[-1])
                self.assertEqual(floppy_file(floppy), original)
                after = track_of(img)
                self.assertEqual(after[512:1024], original[512:1024], "sector 2 came first")
                self.assertEqual(after[17 * 512:], original[17 * 512:], "then sectors 18-63")
                if menu:
                    self.assertEqual(after[:512], read_at(installed, 0, 512))
                    mark, _ = boot_to_marker(img, keys=["f1"])
                    self.assertEqual(mark["name"], MARKERS[0])
                else:
                    self.assertEqual(after[:446], original[:446])
                    mark, _ = boot_to_marker(img)
                    self.check_booted(mark, 1, after[:512])
                # The floppy copy finishes what was cut short.
                if menu:
                    rc, lines, err = drive(img, floppy, "remove", 6, 1, 1)
                    self.assertEqual(rc, 0, err + "\n".join(lines))
                    self.assertEqual(track_of(img)[512:], original[512:])
                    self.assertEqual(track_of(img)[:446], original[:446])

    def test_fastinst_refuses_over_another_loaders_sectors(self):
        img = make_disk(self.dir, [0x07, 0x0B, 0x83], active=1)
        core = bytes((i * 7 + 3) & 0xFF for i in range(512))
        write_at(img, 512, core)   # a loader's second stage behind the MBR
        floppy = make_floppy(self.dir)
        before = track_of(img)
        rc, lines, err = drive(img, floppy, "fastinstall")
        self.assertEqual(rc, 1)
        self.assertIn("/FASTINST refused", err)
        self.assertEqual(boxes(lines), [])
        self.assertEqual(track_of(img), before)

    def test_refused_on_a_gpt_disk_and_on_a_partition_in_the_track(self):
        # The EEh entry makes the disk one that is only shown: refused before
        # the installation begins, as every writing operation is there.
        gpt = "BOX 16 VARNO 6.3 | Die Festplatte ist mit einer GUID-Partitionstabelle (GPT)"
        track = "BOX 16 Boot-Manager installieren | Der Boot-Manager kann"
        for types, starts, box in (([0xEE], [1], gpt), ([0x07, 0x83], [16, 2048], track)):
            with self.subTest(types=types):
                img = make_sparse_image(os.path.join(self.dir, "refuse.img"), DISK_SIZE)
                parts = [Part(t, s, 1000) for t, s in zip(types, starts)]
                write_at(img, 0, bootdisk.build_mbr(parts, GEOMETRY))
                before = track_of(img)
                floppy = make_floppy(self.dir)
                rc, lines, err = drive(img, floppy, "install", 1)
                self.assertEqual(rc, 0, err)
                self.assertEqual(len(boxes(lines)), 1, lines)
                self.assertTrue(boxes(lines)[0].startswith(box), lines)
                self.assertEqual(track_of(img), before)
                self.assertIsNone(floppy_file(floppy))
                rc, lines, err = drive(img, floppy, "fastinstall", 1)
                self.assertEqual(rc, 1, "/FASTINST reports the refusal")
                self.assertEqual(len(boxes(lines)), 1, lines)
                self.assertEqual(track_of(img), before)
                os.remove(floppy)


def main():
    if IMAGES is None:
        print("boot images not given (%s): skipped" % bootdisk.BootImages.missing_reason())
        sys.exit(77)
    if not os.path.exists(SYSLINUX_MBR):
        print("%s missing (Debian syslinux-common): skipped" % SYSLINUX_MBR)
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
