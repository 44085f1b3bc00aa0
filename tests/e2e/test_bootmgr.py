#!/usr/bin/env python3
"""The boot manager booting for real: SeaBIOS in QEMU, a track composed from
the built images, partitions whose boot sectors report what they were given.

Run by CTest with the built images in VARNO_BM_MBR / VARNO_BM_SCREEN /
VARNO_BM_MAIN; without them the tests are skipped (exit code 77).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bootdisk  # noqa: E402
import e2eutil  # noqa: E402
from bootdisk import Part  # noqa: E402
from qemuharness import QemuVm, make_sparse_image, read_at, write_at  # noqa: E402
from test_geometry_probe import translated_geometry  # noqa: E402

IMAGES = bootdisk.BootImages.from_environment()

MiB = 1 << 20
DISK_SIZE = 128 * MiB
GEOMETRY = translated_geometry(DISK_SIZE // 512)
# Partitions on whole cylinders (16 heads x 63 sectors), as classic tools lay
# them out: SeaBIOS guesses the disk's geometry from the end CHS of the
# entries, and a table whose entries end mid-cylinder makes it guess a
# geometry under which the entries' own CHS fields are out of range.
CYLINDER = GEOMETRY[1] * GEOMETRY[2]
PART_CYLINDERS = 33                     # 16.2 MiB: room for FAT16
PART_SIZE = PART_CYLINDERS * CYLINDER
PART_STARTS = [CYLINDER * (1 + PART_CYLINDERS * i) for i in range(4)]

NAMES = ["Erste Partition", "Zweite Partition", "Dritte Partition", "Vierte Partition"]
MARKERS = ["ENTRY1", "ENTRY2", "ENTRY3", "ENTRY4"]
FAT_MESSAGE = "This is not a bootable disk."

# Screen places of the menu (window 0 at row 3, column 21).
MENU_ROW = 7                            # entry i at row 7 + i
NAME_COL = 28
HIGHLIGHT_COL, HIGHLIGHT_LEN = 24, 30
DIGIT_ROW, DIGIT_COL = 13, 44
COUNTDOWN_ROWS = (13, 17)               # blanked from column 23 for 32 cells
BLANK_COL, BLANK_LEN = 23, 32

WORK_OPTION_COPY = 0xC003               # bit 2: countdown running
TICKS = 0x046C
TICKS_PER_SECOND = 18

# Guest time runs on instructions; sleep=off lets it race while idle, so the
# 9-second countdown passes in well under a second of real time.
FAST = {"icount": 5, "sleep": False}


def mkfs_fat():
    for cand in (shutil.which("mkfs.fat"), "/usr/sbin/mkfs.fat", "/sbin/mkfs.fat"):
        if cand and os.path.exists(cand):
            return cand
    raise FileNotFoundError("mkfs.fat (Debian package dosfstools) is needed")


def make_disk(directory, types, active=None, boot=("marker",) * 4, mode=None,
              options=None, images=None, chs_start=None):
    """A 128 MiB sparse image with four primaries of the given types and the boot track.

    boot[i]: "marker" (marker sector named ENTRYi+1; it also carries "LILO"),
    "fat" (a FAT16 file system made by mkfs.fat, with its own boot sector) or
    "none" (the partition's first sector stays zero).
    chs_start: {i: lba} puts the CHS of `lba` into the start fields of entry
    i instead of the CHS of its start LBA.
    Returns (image path, sector 1 as installed).
    """
    img = make_sparse_image(os.path.join(directory, "disk.img"), DISK_SIZE)
    parts = []
    for i, t in enumerate(types):
        if t == 0:
            parts.append(None)
            continue
        status = 0x80 if (active is not None and i in (active if isinstance(active, tuple)
                                                       else (active,))) else 0x00
        parts.append(Part(t, PART_STARTS[i], PART_SIZE, status,
                          (chs_start or {}).get(i)))
        if boot[i] == "marker":
            write_at(img, PART_STARTS[i] * 512, e2eutil.marker_sector(MARKERS[i]))
        elif boot[i] == "fat":
            subprocess.run([mkfs_fat(), "-F", "16", "-n", "E2ETEST",
                            "-h", str(PART_STARTS[i]), "--offset", str(PART_STARTS[i]),
                            img, str(PART_SIZE // 2)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    write_at(img, 0, bootdisk.build_mbr(parts, GEOMETRY))

    def patch(s1):
        if mode is not None:
            s1[bootdisk.MODE_BYTE] = mode
        if options is not None:
            s1[bootdisk.OPTION_BYTE] = options
    installed = bootdisk.install_track(img, images or IMAGES, patch)
    return img, installed


def snapshot(vm):
    """Screen and BIOS tick count at one instant (the VM is held meanwhile)."""
    vm.qmp("stop")
    try:
        screen = vm.screen()
        ticks = int.from_bytes(vm.read_mem(TICKS, 2), "little")
    finally:
        vm.qmp("cont")
    return screen, ticks


def menu_names_shown(screen):
    return all(screen.text_at(MENU_ROW + i, NAME_COL, len(n)) == n for i, n in enumerate(NAMES))


def highlighted_row(screen):
    """The one menu line drawn highlighted (all 30 cells below 70h, the other
    lines all 70h or more), or None while the highlight is being drawn."""
    lit = []
    for i in range(4):
        attrs = screen.attrs(MENU_ROW + i, HIGHLIGHT_COL, HIGHLIGHT_LEN)
        if all(a < 0x70 for a in attrs):
            lit.append(i)
        elif not all(a >= 0x70 for a in attrs):
            return None
    return lit[0] if len(lit) == 1 else None


def menu_complete(screen):
    """Names and the highlight are drawn: the highlight comes last."""
    return menu_names_shown(screen) and highlighted_row(screen) is not None


def wait_menu(vm):
    return vm.wait_until(lambda: (lambda s: s if menu_complete(s) else None)(vm.screen()),
                         what="the boot menu")


def countdown_blanked(screen):
    return all(screen.bytes_at(r, BLANK_COL, BLANK_LEN) == b" " * BLANK_LEN
               and set(screen.attrs(r, BLANK_COL, BLANK_LEN)) == {0x70}
               for r in COUNTDOWN_ROWS)


def wait_stopped_menu(vm, row):
    """The menu after a key: countdown stopped and both of its lines blanked,
    highlight on `row`. Returns the screen."""
    def probe():
        if vm.read_mem(WORK_OPTION_COPY, 1)[0] & 0x04:
            return None
        s = vm.screen()
        return s if (countdown_blanked(s) and menu_names_shown(s)
                     and highlighted_row(s) == row) else None
    return vm.wait_until(probe, what="the menu without countdown, entry %d selected" % (row + 1))


def wait_marker(vm):
    vm.wait_debugcon("MARK END")
    mark = e2eutil.parse_marker(vm.debugcon_text())
    if mark is None:
        raise AssertionError("garbled marker report: %r" % vm.debugcon_text())
    return mark


class BootCase(unittest.TestCase):
    def setUp(self):
        if IMAGES is None:
            self.skipTest("boot images not given (%s)" % bootdisk.BootImages.missing_reason())
        self.dir = tempfile.mkdtemp(prefix="varno-bm-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def assert_handover(self, mark, index, sector1, name=None):
        """The started boot sector got DL = 80h, DS:SI = 0000:07BEh + 16 i and
        a copy of the sector 1 that was written back at 0000:0600."""
        self.assertEqual(mark["name"], name or MARKERS[index])
        self.assertEqual((mark["dl"], mark["ds"], mark["si"]), (0x80, 0x0000, 0x07BE + 16 * index))
        self.assertEqual(mark["m600"], sector1)
        self.assertEqual(mark["entry"], sector1[0x1BE + 16 * index:0x1BE + 16 * index + 16])

    def assert_only_table_changed(self, before, after):
        """Apart from status and type bytes of the table, sector 1 is unchanged."""
        self.assertEqual(after[:0x1BE], before[:0x1BE])
        self.assertEqual(after[0x1FE:], before[0x1FE:])
        for i in range(4):
            e0 = before[0x1BE + 16 * i:0x1BE + 16 * i + 16]
            e1 = after[0x1BE + 16 * i:0x1BE + 16 * i + 16]
            self.assertEqual(e1[1:4] + e1[5:], e0[1:4] + e0[5:], "entry %d" % (i + 1))


class MenuTest(BootCase):
    """The menu shows the four names, the default highlight and a running
    countdown; Esc stops it and blanks both countdown lines for good."""

    def test_menu_countdown_and_escape(self):
        img, _ = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=2)
        with QemuVm(disk=img, **FAST) as vm:
            wait_menu(vm)
            s, _ = snapshot(vm)
            self.assertTrue(s.contains("VARNO Boot-Men\u00fc"), s.text())
            for i in range(4):
                self.assertEqual(s.text_at(MENU_ROW + i, 25, 2), "%d:" % (i + 1))
                self.assertEqual(s.text_at(MENU_ROW + i, NAME_COL, 20), NAMES[i].ljust(20))
            # The active entry (3) is the default selection, drawn in 4Fh.
            self.assertEqual(highlighted_row(s), 2, s.text())
            self.assertEqual(set(s.attrs(MENU_ROW + 2, HIGHLIGHT_COL + 1, HIGHLIGHT_LEN - 2)),
                             {0x4F})
            for i in (0, 1, 3):
                self.assertEqual(s.attr(MENU_ROW + i, NAME_COL), 0x70)
            self.assertEqual(s.text_at(DIGIT_ROW, 23, 20), "Autostart beginnt in")
            first = s.char(DIGIT_ROW, DIGIT_COL)
            self.assertIn(first, "123456789")
            self.assertEqual(s.attr(DIGIT_ROW, DIGIT_COL), 0x0C)
            self.assertTrue(s.contains("ESC stoppt den Autostart"))

            # The countdown runs: a lower digit appears.
            vm.wait_until(lambda: vm.screen().char(DIGIT_ROW, DIGIT_COL) < first,
                          what="the countdown to step below %s" % first)
            self.assertEqual(vm.read_mem(WORK_OPTION_COPY, 1)[0] & 0x04, 0x04)

            vm.send_key("esc")

            wait_stopped_menu(vm, 2)

            # Well past the whole countdown (162 ticks) in guest time nothing
            # has started and the menu is still there, highlight unchanged.
            _, t0 = snapshot(vm)
            vm.wait_until(lambda: (snapshot(vm)[1] - t0) & 0xFFFF > 12 * TICKS_PER_SECOND,
                          what="12 guest seconds")
            s, _ = snapshot(vm)
            self.assertNotIn("MARK", vm.debugcon_text())
            self.assertTrue(menu_complete(s), s.text())
            self.assertEqual(highlighted_row(s), 2)
            self.assertTrue(countdown_blanked(s))


class MenuOptionsTest(BootCase):
    """Options of the configuration as the real BIOS shows them."""

    def test_extra_infos_show_type_tags(self):
        # Tags for all four entries: "$", the type in hex, "·", the class letter;
        # 71h, or 4Eh on the highlighted line (entry 2, the active one).
        types = [0x06, 0x07, 0x1B, 0x83]
        tags = ["$06·F", "$07·?", "$1B·H", "$83·?"]
        img, _ = make_disk(self.dir, types, active=1, options=0x24)
        with QemuVm(disk=img, **FAST) as vm:
            s = vm.wait_until(lambda: (lambda s: s if menu_complete(s) and s.contains(tags[3])
                                       else None)(vm.screen()), what="menu with type tags")
        for i, tag in enumerate(tags):
            with self.subTest(entry=i + 1):
                self.assertEqual(s.text_at(MENU_ROW + i, 48, 5), tag)
                self.assertEqual(set(s.attrs(MENU_ROW + i, 48, 5)), {0x4E if i == 1 else 0x71})

    def test_graphic_effects_splash_then_menu(self):
        img, _ = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0, options=0x14)
        with QemuVm(disk=img, **FAST) as vm:
            # drawn from left to right: its last characters mean all of it
            splash = vm.wait_screen("\u2261=-\u00b7")
            at = splash.find("·-=≡ VARNO 6.3")
            self.assertEqual(at, (12, 24), splash.text())
            self.assertEqual(splash.text_at(12, 24 + 28, 4), "≡=-·")
            self.assertEqual(set(splash.attrs(12, 24, 32)), {0x04})
            s = wait_menu(vm)
            self.assertFalse(s.contains("VARNO 6.3 "), s.text())
            self.assertEqual(highlighted_row(s), 0)


class ScrollLockTest(BootCase):
    """With Scroll Lock on, every key is shown in the top-left cells and F9
    prints the build line; without it F9 is an ignored key."""

    BUILD_LINE = "T1=01.09.00, T2=02.12.01"

    def test_diagnostics(self):
        img, _ = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0)
        with QemuVm(disk=img, **FAST) as vm:
            wait_menu(vm)
            vm.send_key("f9")
            vm.send_key("2")            # processed after F9: a sync point
            vm.wait_until(lambda: highlighted_row(vm.screen()) == 1, what="highlight on 2")
            self.assertFalse(vm.screen().contains(self.BUILD_LINE))

            vm.send_key("scroll_lock")
            vm.wait_until(lambda: vm.read_mem(0x0417, 1)[0] & 0x10, what="Scroll Lock on")
            vm.send_key("f9")
            s = vm.wait_screen(self.BUILD_LINE)
            self.assertEqual(s.text_at(24, 0, len(self.BUILD_LINE)), self.BUILD_LINE)
            self.assertEqual(set(s.attrs(24, 0, len(self.BUILD_LINE))), {0x70})
            # ASCII 00h, scan code 43h, selected index "1".
            self.assertEqual(s.bytes_at(0, 0, 3), b"\x00\x43" + b"1")

            vm.send_key("f10")          # does nothing but show itself
            vm.wait_until(lambda: vm.screen().byte(0, 1) == 0x44, what="F10 shown")
            vm.send_key("4")            # selects; the index shown is the old one
            vm.wait_until(lambda: highlighted_row(vm.screen()) == 3, what="highlight on 4")
            s = vm.screen()
            self.assertEqual(s.bytes_at(0, 0, 3), b"4\x05" + b"1")
            self.assertNotIn("MARK", vm.debugcon_text())


class AutoStartTest(BootCase):
    """Without a key the active entry starts when the countdown reaches "0"."""

    def test_active_entry_starts_at_zero(self):
        img, installed = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=2)
        with QemuVm(disk=img, **FAST) as vm:
            wait_menu(vm)
            s, ticks = snapshot(vm)
            digit = s.char(DIGIT_ROW, DIGIT_COL)
            self.assertIn(digit, "123456789", s.text())
            mark = wait_marker(vm)
            screen = vm.screen()
            vm.quit()
            sector1 = vm.read_disk(0, 512)
        # From a shown digit d to the start at "0": d steps, the first after
        # the rest of the current second, each later one 18 ticks.
        d = int(digit)
        elapsed = (mark["ticks"] - ticks) & 0xFFFF
        self.assertGreaterEqual(elapsed, (d - 1) * TICKS_PER_SECOND)
        self.assertLessEqual(elapsed, (d + 1) * TICKS_PER_SECOND)
        self.assertTrue(screen.contains("\u2588 Loading selected boot sector (LBA) ..."),
                        screen.text())
        self.assertTrue(screen.contains("MARK ENTRY3"), screen.text())
        self.assertEqual([e[0] for e in bootdisk.table_entries(sector1)], [0, 0, 0x80, 0])
        self.assertEqual([e[1] for e in bootdisk.table_entries(sector1)], [0x06, 0x07, 0x0B, 0x83])
        self.assert_only_table_changed(installed, sector1)
        self.assert_handover(mark, 2, sector1)


# (keys, mode byte, types before, active before, index started, types after)
START_CASES = [
    # "2" only selects (the highlight moves), Enter starts.
    (["2", "ret"], None, [0x06, 0x07, 0x0B, 0x83], 2, 1, [0x06, 0x07, 0x0B, 0x83]),
    # F4 selects and starts at once.
    (["f4"], None, [0x06, 0x07, 0x0B, 0x83], 2, 3, [0x06, 0x07, 0x0B, 0x83]),
    # Cursor up twice from entry 3, then space.
    (["up", "up", "spc"], None, [0x06, 0x07, 0x0B, 0x83], 2, 0, [0x06, 0x07, 0x0B, 0x83]),
    # Cursor down wraps from entry 4 to entry 1.
    (["down", "down", "ret"], None, [0x06, 0x07, 0x0B, 0x83], 2, 0, [0x06, 0x07, 0x0B, 0x83]),
    # Single user without the hide option has administrator rights: hidden
    # types are unhidden, the chosen entry becomes the only active one.
    (["f2"], 0x00, [0x16, 0x07, 0x1B, 0x83], (0, 2), 1, [0x06, 0x07, 0x0B, 0x83]),
    # With the hide option the other hideable primaries are hidden; an
    # extended partition keeps its type.
    (["f2"], 0x02, [0x06, 0x07, 0x0B, 0x05], 0, 1, [0x16, 0x07, 0x1B, 0x05]),
    # Starting a hidden entry unhides it; Linux is never touched.
    (["f1"], 0x02, [0x16, 0x17, 0x0B, 0x83], 1, 0, [0x06, 0x17, 0x1B, 0x83]),
    # An extended partition whose first sector carries "LILO" is started like
    # any entry and becomes the active one; its type stays.
    (["4", "ret"], 0x02, [0x06, 0x07, 0x0B, 0x05], 0, 3, [0x16, 0x17, 0x1B, 0x05]),
]


def run_start_case(case):
    keys, mode, types, active, started, _ = case
    d = tempfile.mkdtemp(prefix="varno-bm-")
    try:
        img, installed = make_disk(d, types, active=active, mode=mode)
        with QemuVm(disk=img) as vm:
            wait_menu(vm)
            seen = []
            for k in keys:
                vm.send_key(k)
                if k in ("1", "2", "3", "4"):
                    # Selecting moves the highlight and starts nothing.
                    want = int(k) - 1
                    vm.wait_until(lambda: highlighted_row(vm.screen()) == want,
                                  what="highlight on entry %s" % k)
                    seen.append(("highlight", want, "MARK" in vm.debugcon_text()))
                else:
                    time.sleep(0.05)
            mark = wait_marker(vm)
            vm.quit()
            return installed, vm.read_disk(0, 512), mark, seen
    finally:
        shutil.rmtree(d, ignore_errors=True)


class StartEntryTest(BootCase):
    """Keys choose and start an entry; the table goes back to sector 1 with
    the chosen entry active and the hiding rules applied."""

    def test_start_cases(self):
        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run_start_case, START_CASES))
        for case, (installed, sector1, mark, seen) in zip(START_CASES, results):
            keys, mode, types, active, started, types_after = case
            with self.subTest(keys=keys, mode=mode, types=[hex(t) for t in types]):
                for what, row, started_early in seen:
                    self.assertFalse(started_early, "selecting started an entry")
                entries = bootdisk.table_entries(sector1)
                self.assertEqual([e[0] for e in entries],
                                 [0x80 if i == started else 0 for i in range(4)])
                self.assertEqual([hex(e[1]) for e in entries], [hex(t) for t in types_after])
                self.assert_only_table_changed(installed, sector1)
                self.assert_handover(mark, started, sector1)


class ThirdPartyBootSectorTest(BootCase):
    """A boot sector written by mkfs.fat is started and shows its own text."""

    def test_mkfs_fat_boot_sector(self):
        img, installed = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=1,
                                   boot=("fat", "marker", "marker", "marker"))
        fat_boot = read_at(img, PART_STARTS[0] * 512, 512)
        self.assertEqual(fat_boot[510:], b"\x55\xAA")
        with QemuVm(disk=img) as vm:
            wait_menu(vm)
            vm.send_key("f1")
            s = vm.wait_screen(FAT_MESSAGE)
            self.assertTrue(s.contains("Loading selected boot sector (LBA)"), s.text())
            # The FAT boot sector itself is what runs at 7C00h now.
            self.assertEqual(vm.read_mem(0x7C00, 512), fat_boot)
            self.assertNotIn("MARK", vm.debugcon_text())
            vm.quit()
            sector1 = vm.read_disk(0, 512)
        self.assertEqual([e[0] for e in bootdisk.table_entries(sector1)], [0x80, 0, 0, 0])
        self.assert_only_table_changed(installed, sector1)


def zeroed_floppy(directory):
    """QEMU arguments for a 1.44 MB floppy image of zeros in drive A:."""
    path = make_sparse_image(os.path.join(directory, "zeroed.img"), 1474560)
    return ("-drive", "file=%s,format=raw,if=floppy,index=0,cache=unsafe" % path)


# (what, types, key that leads to the menu state, keys pressed together that
#  open the box, extra QEMU arguments or a function of the case's directory
#  giving them, (line, text) shown in the box)
MESSAGE_CASES = [
    ("empty entry", [0x06, 0x07, 0x0B, 0x00], "4", ("ret",), (),
     (1, "   Dieser Partitionseintrag ist leer.")),
    ("info", [0x06, 0x07, 0x0B, 0x83], "esc", ("i",), (),
     (0, "Info: Boot-Manager VARNO Version 6.3 (D)")),
    ("info, upper case", [0x06, 0x07, 0x0B, 0x83], "esc", ("shift", "i"), (),
     (0, "Info: Boot-Manager VARNO Version 6.3 (D)")),
    ("extended partition without loader", [0x06, 0x07, 0x0B, 0x05], "4", ("ret",), (),
     (0, "Zurzeit kann nur Linux aus einer erw.")),
    # SeaBIOS answers 20h for an empty drive and 01h for no drive at all,
    # never 80h: both are the unreadable-floppy case.
    ("floppy drive without disk", [0x06, 0x07, 0x0B, 0x83], "esc", ("d",),
     ("-drive", "if=floppy,index=0"), (1, "Die Diskette kann nicht gelesen werden")),
    ("no floppy drive", [0x06, 0x07, 0x0B, 0x83], "esc", ("shift", "d"), (),
     (1, "Die Diskette kann nicht gelesen werden")),
    # read without an error, but all zero: no boot sector
    ("zeroed floppy", [0x06, 0x07, 0x0B, 0x83], "esc", ("d",), zeroed_floppy,
     (1, "Die Diskette kann nicht gelesen werden")),
]
MSG_ROW, MSG_COL = 9, 19                # message line k at row 9 + k


def run_message_case(case):
    what, types, before, trigger, qemu_args, (line, text) = case
    d = tempfile.mkdtemp(prefix="varno-bm-")
    try:
        boot = tuple("none" if t == 0x05 else "marker" for t in types)
        img, installed = make_disk(d, types, active=0, boot=boot)
        if callable(qemu_args):
            qemu_args = qemu_args(d)
        with QemuVm(disk=img, extra_args=qemu_args, **FAST) as vm:
            wait_menu(vm)
            vm.send_key(before)
            # The key stopped the countdown (and "4" selected entry 4).
            screen_before = wait_stopped_menu(vm, 3 if before == "4" else 0)
            vm.send_key(*trigger)
            box = vm.wait_screen(text)
            vm.send_key("spc")
            vm.wait_until(lambda: vm.screen_raw() == screen_before.raw,
                          what="the screen restored")
            # Still in the menu loop: a selection key moves the highlight.
            vm.send_key("2")
            vm.wait_until(lambda: highlighted_row(vm.screen()) == 1, what="highlight on 2")
            started = "MARK" in vm.debugcon_text()
            vm.quit()
            return screen_before, box, started, installed, vm.read_disk(0, 512)
    finally:
        shutil.rmtree(d, ignore_errors=True)


class MessageBoxTest(BootCase):
    """Refused starts and the info key show a boot message box; any key closes
    it and the menu is back exactly as it was; nothing is written."""

    def test_message_cases(self):
        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run_message_case, MESSAGE_CASES))
        for case, (before, box, started, installed, sector1) in zip(MESSAGE_CASES, results):
            what, _, _, _, _, (line, text) = case
            with self.subTest(what):
                self.assertEqual(box.text_at(MSG_ROW + line, MSG_COL, len(text)), text,
                                 box.text())
                self.assertTrue(box.contains("Hinweis"), box.text())
                self.assertTrue(menu_complete(before))
                self.assertFalse(started)
                self.assertEqual(sector1, installed)


class FloppyStartTest(BootCase):
    """Key D starts the boot sector of the floppy in drive A: with DL = 00h;
    the hard disk's sector 1 is not written."""

    def test_floppy_marker(self):
        img, installed = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0)
        floppy = make_sparse_image(os.path.join(self.dir, "floppy.img"), 1474560)
        write_at(floppy, 0, e2eutil.marker_sector("FLOPPY"))
        with QemuVm(disk=img, floppy=floppy, boot="c", **FAST) as vm:
            wait_menu(vm)
            vm.send_key("d")
            mark = wait_marker(vm)
            vm.quit()
            sector1 = vm.read_disk(0, 512)
        self.assertEqual(mark["name"], "FLOPPY")
        self.assertEqual((mark["dl"], mark["ds"]), (0x00, 0x0000))
        self.assertEqual(sector1, installed)


class RestartTest(BootCase):
    """Key R restarts the machine (QEMU runs with -no-reboot, so it ends)."""

    def test_restart_key(self):
        img, installed = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0)
        with QemuVm(disk=img) as vm:
            wait_menu(vm)
            vm.send_key("esc")
            wait_stopped_menu(vm, 0)
            self.assertTrue(vm.running())
            vm.send_key("r")
            vm.wait_until(lambda: not vm.running(), what="the machine to restart")
            self.assertEqual(vm.proc.returncode, 0)
            self.assertNotIn("MARK", vm.debugcon_text())
            self.assertEqual(vm.read_disk(0, 512), installed)


FILTER_NO_EXTENSIONS = 0x01
FILTER_FLOPPY_NOT_READY = 0x02
FILTER_ENTER_07C0 = 0x04


def filter_floppy(directory, flags):
    """A floppy image that boots the INT 13h filter with the given flags."""
    img = make_sparse_image(os.path.join(directory, "filter.img"), 1474560)
    sector = bytearray(e2eutil.fixture_bytes("int13filter"))
    sector[2] = flags
    write_at(img, 0, bytes(sector))
    return img


def filter_counters(vm):
    kib = int.from_bytes(vm.read_mem(0x0413, 2), "little")
    raw = vm.read_mem(kib * 1024, 11)
    words = [int.from_bytes(raw[o:o + 2], "little") for o in (3, 5, 7, 9)]
    return dict(zip(("reset0", "read0", "lba80", "chs80"), words))


class ReadPathTest(BootCase):
    """With disk extensions the boot sector is read by the entry's start LBA,
    without them (an INT 13h filter hides them) by its CHS fields. Entry 2's
    CHS fields point ten cylinders further than its LBA, at another marker."""

    def test_lba_or_chs(self):
        moved = PART_STARTS[1] + 10 * CYLINDER
        for flags, path, name in ((0, "LBA", "ENTRY2"), (FILTER_NO_EXTENSIONS, "CHS", "BYCHS")):
            with self.subTest(path=path):
                d = tempfile.mkdtemp(prefix="varno-bm-", dir=self.dir)
                img, installed = make_disk(d, [0x06, 0x07, 0x0B, 0x83], active=0,
                                           chs_start={1: moved})
                write_at(img, moved * 512, e2eutil.marker_sector("BYCHS"))
                with QemuVm(disk=img, floppy=filter_floppy(d, flags), boot="a", **FAST) as vm:
                    wait_menu(vm)
                    vm.send_key("f2")
                    mark = wait_marker(vm)
                    screen = vm.screen()
                    counters = filter_counters(vm)
                    vm.quit()
                    sector1 = vm.read_disk(0, 512)
                self.assertTrue(screen.contains("Loading selected boot sector (%s) ..." % path),
                                screen.text())
                self.assert_handover(mark, 1, sector1, name=name)
                self.assertEqual(counters["lba80"], 1 if path == "LBA" else 0, counters)
                self.assert_only_table_changed(installed, sector1)


class LoaderSegmentTest(BootCase):
    """Entered as 07C0:0000 instead of 0000:7C00, the boot manager works the
    same: menu, and the chosen entry started with the usual hand-over."""

    def test_entered_as_07c0(self):
        img, installed = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0)
        floppy = filter_floppy(self.dir, FILTER_ENTER_07C0)
        with QemuVm(disk=img, floppy=floppy, boot="a", **FAST) as vm:
            s = wait_menu(vm)
            self.assertEqual(highlighted_row(s), 0)
            vm.send_key("f3")
            mark = wait_marker(vm)
            vm.quit()
            sector1 = vm.read_disk(0, 512)
        self.assert_handover(mark, 2, sector1)
        self.assertEqual([e[0] for e in bootdisk.table_entries(sector1)], [0, 0, 0x80, 0])


class FloppyNotReadyTest(BootCase):
    """Key D when every floppy read reports 80h (drive not ready): five resets
    and five reads, then the empty-drive message; the menu comes back."""

    def test_floppy_not_ready(self):
        img, installed = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0)
        floppy = filter_floppy(self.dir, FILTER_FLOPPY_NOT_READY)
        with QemuVm(disk=img, floppy=floppy, boot="a", **FAST) as vm:
            wait_menu(vm)
            vm.send_key("esc")
            before = wait_stopped_menu(vm, 0)
            c = filter_counters(vm)
            self.assertEqual((c["reset0"], c["read0"]), (0, 0), c)
            vm.send_key("d")
            box = vm.wait_screen("Laufwerk A: ist leer oder nicht")
            self.assertEqual(box.text_at(MSG_ROW + 1, MSG_COL, 31),
                             "Laufwerk A: ist leer oder nicht")
            self.assertEqual(box.text_at(MSG_ROW + 2, MSG_COL, 11), "geschlossen")
            counters = filter_counters(vm)
            vm.send_key("spc")
            vm.wait_until(lambda: vm.screen_raw() == before.raw, what="the screen restored")
            self.assertNotIn("MARK", vm.debugcon_text())
            vm.quit()
            self.assertEqual(vm.read_disk(0, 512), installed)
        self.assertEqual((counters["reset0"], counters["read0"]), (5, 5))


class DiskErrorTest(BootCase):
    """Read errors from a real BIOS (QEMU's blkdebug, status 0Ch)."""

    def test_loader_and_screen_block_retry(self):
        # One failed read of the main image (CHS sector 11 = LBA 10) and one
        # of the screen block (LBA 2): the menu still comes up complete.
        for what, sector in (("main image", 10), ("screen block", 2)):
            with self.subTest(what):
                d = tempfile.mkdtemp(prefix="varno-bm-", dir=self.dir)
                img, _ = make_disk(d, [0x06, 0x07, 0x0B, 0x83], active=0)
                with QemuVm(disk=img, disk_errors=[{"sector": sector, "once": True}],
                            **FAST) as vm:
                    s = wait_menu(vm)
                    self.assertTrue(s.contains("VARNO Boot-Men\u00fc"))
                    self.assertTrue(s.contains("ESC stoppt den Autostart"))
                    self.assertEqual(highlighted_row(s), 0)

    def test_unreadable_main_image_is_said(self):
        # Every read of the main image fails (LBA 10): after its last
        # attempt the loader stub says so where the cursor stands and halts;
        # no menu, nothing started.
        img, _ = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0)
        with QemuVm(disk=img, disk_errors=[{"sector": 10}], **FAST) as vm:
            s = vm.wait_screen("Lesefehler!")
            self.assertFalse(s.contains("VARNO Boot-Men\u00fc"), s.text())
            self.assertNotIn("MARK", vm.debugcon_text())
            vm.quit()

    def test_unreadable_screen_block_still_boots(self):
        # Without its window images the menu still lists the names and the
        # countdown digit, and Enter starts the selected entry.
        img, installed = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0)
        with QemuVm(disk=img, disk_errors=[{"sector": 2}], **FAST) as vm:
            s = wait_menu(vm)
            self.assertIn(s.char(DIGIT_ROW, DIGIT_COL), "123456789")
            vm.send_key("ret")
            mark = wait_marker(vm)
            vm.quit()
            sector1 = vm.read_disk(0, 512)
        self.assert_handover(mark, 0, sector1)

    def test_unreadable_boot_sector_returns_to_menu(self):
        # Entry 2's boot sector cannot be read at all: a message box instead
        # of a jump, then the menu again, from which entry 1 starts.
        img, installed = make_disk(self.dir, [0x06, 0x07, 0x0B, 0x83], active=0)
        with QemuVm(disk=img, disk_errors=[{"sector": PART_STARTS[1]}], **FAST) as vm:
            wait_menu(vm)
            vm.send_key("f2")
            box = vm.wait_screen("Der Bootsektor dieser Partition kann")
            self.assertTrue(box.contains("Hinweis"), box.text())
            self.assertEqual(box.text_at(MSG_ROW + 2, MSG_COL, 21), "nicht gelesen werden.")
            self.assertNotIn("MARK", vm.debugcon_text())
            vm.send_key("spc")
            s = wait_menu(vm)
            self.assertEqual(highlighted_row(s), 1, s.text())
            vm.send_key("f1")
            mark = wait_marker(vm)
            vm.quit()
            sector1 = vm.read_disk(0, 512)
        self.assert_handover(mark, 0, sector1)
        self.assertEqual([e[0] for e in bootdisk.table_entries(sector1)], [0x80, 0, 0, 0])
        self.assert_only_table_changed(installed, sector1)

    def test_a_refused_start_leaves_the_table_as_it_was(self):
        # With the hide option and entry 4 started last, a start of entry 2
        # would hide entries 1 and 3 and move the active flag. Its boot
        # sector is all zeros (no 55h AAh), or its read fails: the box, the
        # menu again, and sector 1 stays as it was installed.
        cases = (("no boot signature", ("marker", "none", "marker", "marker"), []),
                 ("read error", ("marker",) * 4, [{"sector": PART_STARTS[1]}]))
        for what, boot, errors in cases:
            with self.subTest(what):
                d = tempfile.mkdtemp(prefix="varno-bm-", dir=self.dir)
                img, installed = make_disk(d, [0x06, 0x07, 0x0B, 0x83], active=3, boot=boot,
                                           mode=0x02)
                with QemuVm(disk=img, disk_errors=errors, **FAST) as vm:
                    wait_menu(vm)
                    vm.send_key("f2")
                    vm.wait_screen("Der Bootsektor dieser Partition kann")
                    vm.send_key("spc")
                    s = wait_menu(vm)
                    self.assertEqual(highlighted_row(s), 1, s.text())
                    self.assertNotIn("MARK", vm.debugcon_text())
                    vm.quit()
                    self.assertEqual(vm.read_disk(0, 512), installed)


def main():
    if IMAGES is None:
        print("boot images not given (%s): skipped" % bootdisk.BootImages.missing_reason())
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
