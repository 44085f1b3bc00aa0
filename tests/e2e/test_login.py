#!/usr/bin/env python3
"""The boot-time login, the German keyboard driver and the boot-signature
check on QEMU's BIOS.

The user table is written with the layout's own values, read from the
layout.inc that the build generates from bootmgr/layout.h (VARNO_BM_LAYOUT).
Run by CTest like test_bootmgr.py; without the images or the layout the
tests are skipped (exit code 77).
"""

import os
import re
import shutil
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bootdisk  # noqa: E402
import e2eutil  # noqa: E402
from qemuharness import QemuVm, write_at  # noqa: E402
from test_bootmgr import (FAST, IMAGES, MARKERS, MENU_ROW, NAME_COL, NAMES,  # noqa: E402
                          PART_STARTS, BootCase, highlighted_row, make_disk, wait_marker,
                          wait_menu)


L = e2eutil.LAYOUT

NAME_ROW, PASSWORD_ROW, FIELD_COL = 7, 9, 42


def multi_user_disk(directory, users, options=0x00, types=(0x06, 0x07, 0x0B, 0x83)):
    img, _ = make_disk(directory, list(types), mode=L["kModeMultiUser"], options=options)
    with open(img, "r+b") as f:
        s1 = bytearray(f.read(512))
        e2eutil.store_users(s1, users)
        f.seek(0)
        f.write(s1)
    return img, bytes(s1)


def wait_login(vm):
    return vm.wait_until(
        lambda: (lambda s: s if s.contains("Anmeldung") and s.contains("Passwort:") else None)(
            vm.screen()), what="the login window")


def wait_user_menu(vm, first):
    """The menu of a user whose first allowed entry is `first` (0..3), with
    its highlight drawn."""
    def probe():
        s = vm.screen()
        return s if (s.text_at(MENU_ROW + first, NAME_COL, len(NAMES[first])) == NAMES[first]
                     and highlighted_row(s) is not None) else None
    return vm.wait_until(probe, what="the menu of the user")


def wait_field(vm, row, text):
    return vm.wait_until(
        lambda: (lambda s: s if s.text_at(row, FIELD_COL, len(text)) == text else None)(
            vm.screen()), what="%r in the field at row %d" % (text, row))


class LoginCase(BootCase):
    def setUp(self):
        super().setUp()
        if L is None:
            self.skipTest("layout.inc not given (VARNO_BM_LAYOUT=%s)" % e2eutil.LAYOUT_PATH)


class LoginTest(LoginCase):
    """A wrong password is refused with the box and a fresh window; the
    right one shows only the entries of the user's rights, and one of them
    starts. The typed name and password are gone at the hand-over."""

    def test_login_menu_and_start(self):
        img, _ = multi_user_disk(self.dir, [("gast", "", 0x80),
                                            ("anna", "Geheim", 0x80 | 0x01 | 0x04)])
        with QemuVm(disk=img, **FAST) as vm:
            wait_login(vm)
            vm.type_text("anna")
            wait_field(vm, NAME_ROW, "anna")
            vm.send_key("ret")
            vm.type_text("geheim")               # wrong case
            wait_field(vm, PASSWORD_ROW, "******")
            vm.send_key("ret")
            box = vm.wait_screen("Ihr Anwendername bzw. das Passwort ist")
            self.assertTrue(box.contains("Bitte wiederholen Sie die Eingabe."), box.text())
            vm.send_key("spc")
            s = vm.wait_until(lambda: (lambda s: s if not s.contains("Ihr Anwendername")
                                       else None)(vm.screen()), what="the box closed")
            wait_login(vm)
            # the box restores the old window first; the fresh one has empty fields
            wait_field(vm, NAME_ROW, " " * 8)
            wait_field(vm, PASSWORD_ROW, " " * 6)
            vm.type_text("anna\nGeheim\n")
            s = wait_user_menu(vm, 0)
            self.assertEqual(s.text_at(MENU_ROW, NAME_COL, len(NAMES[0])), NAMES[0])
            self.assertEqual(s.text_at(MENU_ROW + 2, NAME_COL, len(NAMES[2])), NAMES[2])
            for i in (1, 3):
                self.assertEqual(s.text_at(MENU_ROW + i, NAME_COL, 20), " " * 20, s.text())
            self.assertFalse(s.contains("Autostart beginnt"), "no countdown with a login")
            # entry 2 is refused, entry 3 starts
            vm.send_key("f2")
            vm.wait_screen("Sie haben keine Berechtigung f\u00fcr diesen")
            vm.send_key("spc")
            vm.wait_until(lambda: not vm.screen().contains("Berechtigung"), what="the box closed")
            wait_user_menu(vm, 0)
            vm.send_key("3")
            vm.send_key("ret")
            mark = wait_marker(vm)
            self.assertEqual(mark["name"].strip(), MARKERS[2])
            self.assertEqual(vm.read_mem(L["kWorkTypedName"], 14), bytes(14),
                             "typed name and password cleared")
            vm.quit()
            sector1 = vm.read_disk(0, 512)
        # not an administrator: the other FAT and NTFS entries were hidden
        self.assertEqual([e[1] for e in bootdisk.table_entries(sector1)],
                         [0x16, 0x17, 0x0B, 0x83])

    def test_one_entry_user_starts_at_once(self):
        img, _ = multi_user_disk(self.dir, [("max", "1", 0x80 | 0x40 | 0x02)])
        with QemuVm(disk=img, **FAST) as vm:
            wait_login(vm)
            vm.type_text("max\t1\n")
            mark = wait_marker(vm)
            self.assertEqual(mark["name"].strip(), MARKERS[1])
            vm.quit()
            sector1 = vm.read_disk(0, 512)
        # an administrator: nothing hidden
        self.assertEqual([e[1] for e in bootdisk.table_entries(sector1)],
                         [0x06, 0x07, 0x0B, 0x83])


class KeyboardDriverTest(LoginCase):
    """With the driver on, the keys with scan codes 15h and 2Ch give "z" and
    "y" at the login; other keys still arrive through the BIOS; left Ctrl +
    left Alt + Insert does no harm without a DOS; the load message is
    printed at the start."""

    def test_german_keys_at_the_login(self):
        opt = L["kOptGermanKeyboard"]
        img, _ = multi_user_disk(self.dir, [("zyab", "", 0x80 | 0x01)], options=opt)
        with QemuVm(disk=img, **FAST) as vm:
            wait_login(vm)
            vm.send_key("y")                     # scan code 15h
            vm.send_key("z")                     # scan code 2Ch
            wait_field(vm, NAME_ROW, "zy")
            vm.type_text("ab")                   # passed on to the BIOS
            wait_field(vm, NAME_ROW, "zyab")
            # left Ctrl + left Alt + Insert with no DOS behind it: harmless
            vm.send_key("ctrl", "alt", "insert")
            vm.send_key("backspace")
            wait_field(vm, NAME_ROW, "zya ")
            vm.send_key("b")
            wait_field(vm, NAME_ROW, "zyab")
            vm.send_key("ret")
            vm.send_key("ret")
            mark = wait_marker(vm)
            self.assertEqual(mark["name"].strip(), MARKERS[0])
            s = vm.screen()
            self.assertTrue(s.contains("QZKBDGR V4.0 \u2666 German keyboard loaded"), s.text())
            base = int.from_bytes(vm.read_mem(0x413, 2), "little")
            seg = int.from_bytes(vm.read_mem(L["kWorkKbdSegment"], 2), "little")
            self.assertEqual(seg, base * 0x40)
            vec = vm.read_mem(0x24, 4)
            self.assertEqual(int.from_bytes(vec[2:], "little"), seg, "INT 09h into the block")


# Keys pressed while a started program reads INT 16h/00h, and the word it
# gets (scan code, character). QEMU's keyboard controller hands out the next
# queued byte at every read of port 60h, so an E0h-prefixed key or a Right
# Alt that the driver and the BIOS both read would come out doubled or lost.
# Keys pressed together are one tuple; None: the key gives no word.
KEYS_TO_A_PROGRAM = [
    (("alt_r", "q"), 0x1040),            # AltGr+Q: "@"
    (("alt_r", "minus"), 0x0C5C),        # AltGr+ß: backslash
    (("alt_r", "7"), 0x087B),            # AltGr+7: "{"
    (("alt_r", "less"), 0x567C),         # AltGr+<: vertical bar
    (("y",), 0x157A),                    # the key labelled Z
    (("shift", "2"), 0x0322),            # Shift+2: double quote
    (("slash",), 0x352D),                # the key labelled -, the driver's own word
    (("kp_divide",), 0x352F),            # keypad "/": one "/" from the BIOS
    (("down",), 0x5000),                 # E0h 50h, passed on
    (("ctrl_r", "q"), 0x1011),           # right Ctrl (E0h 1Dh) + Q: Ctrl row
    (("num_lock",), None),
    (("kp_decimal",), 0x532E),           # keypad decimal with Num Lock: "."
    (("alt_r", "kp_decimal"), None),     # AltGr+Num-Entf: the toggle, no word
    (("kp_decimal",), 0x532C),           # now ","
    (("alt_r", "kp_decimal"), None),
    (("kp_decimal",), 0x532E),           # "." again
]


def key_words(log):
    return [int(m, 16) for m in re.findall(r"KEY ([0-9A-F]{4})\n", log)]


def keyboard_disk(directory):
    """Driver on, no countdown; entry 1 holds the key-echo program."""
    img, _ = make_disk(directory, [0x06, 0x07, 0x0B, 0x83], active=0,
                       options=L["kOptGermanKeyboard"])
    write_at(img, PART_STARTS[0] * 512, e2eutil.fixture_bytes("keyecho"))
    return img


class KeyboardControllerTest(LoginCase):
    """The driver on QEMU's default keyboard controller (no throttling): the
    BIOS reads every scan code once and the driver sees the same one, so
    cursor keys, Right Alt and the keypad keep their meaning in the menu
    and in a started program."""

    def test_cursor_keys_in_the_menu(self):
        with QemuVm(disk=keyboard_disk(self.dir), **FAST) as vm:
            s = wait_menu(vm)
            self.assertEqual(highlighted_row(s), 0)
            for key, row in (("down", 1), ("down", 2), ("up", 1)):
                vm.send_key(key)
                vm.wait_until(lambda: highlighted_row(vm.screen()) == row,
                              what="%s: highlight on entry %d" % (key, row + 1))
            # the driver sits behind the intercept: INT 09h and INT 15h into the block
            seg = int.from_bytes(vm.read_mem(L["kWorkKbdSegment"], 2), "little")
            self.assertEqual(int.from_bytes(vm.read_mem(0x26, 2), "little"), seg)
            self.assertEqual(int.from_bytes(vm.read_mem(0x56, 2), "little"), seg)

    def test_keys_reach_a_started_program(self):
        with QemuVm(disk=keyboard_disk(self.dir), **FAST) as vm:
            wait_menu(vm)
            vm.send_key("ret")
            vm.wait_debugcon("KEYS READY")
            want = []
            for keys, word in KEYS_TO_A_PROGRAM:
                vm.send_key(*keys)
                if word is None:
                    continue
                want.append(word)
                n = len(want)
                vm.wait_until(lambda: len(key_words(vm.debugcon_text())) >= n,
                              what="the word for %s" % "+".join(keys))
            got = key_words(vm.debugcon_text())
            self.assertEqual(["%04X" % w for w in got], ["%04X" % w for w in want])

    def test_ctrl_alt_insert_ends_the_dos_program(self):
        """Under a DOS (the key-echo program moves INT 21h and INT 29h into
        its own code) left Ctrl + left Alt + Insert writes CR and BEL and
        ends the program with 4CFFh, from inside the BIOS's INT 09h; the
        keyboard and the driver work on afterwards."""
        with QemuVm(disk=keyboard_disk(self.dir), **FAST) as vm:
            wait_menu(vm)
            vm.send_key("ret")
            vm.wait_debugcon("KEYS READY")
            vm.send_key("q")
            vm.wait_debugcon("KEY 1071")
            vm.send_key("ctrl", "alt", "insert")
            vm.wait_debugcon("DOS 4CFF")
            vm.send_key("y")
            vm.send_key("down")
            vm.send_key("alt_r", "q")
            vm.wait_until(lambda: len(key_words(vm.debugcon_text())) >= 4,
                          what="keys after the program ended")
            log = vm.debugcon_text()
            self.assertIn("CON 0D\nCON 07\nDOS 4CFF\n", log)
            self.assertEqual(["%04X" % w for w in key_words(log)],
                             ["1071", "157A", "5000", "1040"])


def run_signature_case(case):
    what, ptype, content = case
    d = tempfile.mkdtemp(prefix="varno-bm-")
    try:
        types = [0x06, ptype, 0x0B, 0x83]
        img, _ = make_disk(d, types, boot=("marker", "none", "marker", "marker"))
        if content is not None:
            write_at(img, PART_STARTS[1] * 512, content)
        with QemuVm(disk=img, **FAST) as vm:
            wait_menu(vm)
            vm.send_key("f2")
            box = vm.wait_screen("Der Bootsektor dieser Partition kann")
            started = "MARK" in vm.debugcon_text()
            vm.send_key("spc")
            menu = wait_menu(vm)
            vm.send_key("f1")
            mark = wait_marker(vm)
            return box, started, menu, mark
    finally:
        shutil.rmtree(d, ignore_errors=True)


SIGNATURE_CASES = [
    ("unformatted new partition", 0x07, b"\x57" * 512),
    ("protective entry", 0xEE, b"EFI PART" + bytes(504)),
    ("zeroed sector", 0x07, None),
]


class BootSignatureTest(BootCase):
    """A loaded sector without 55h AAh is not entered: the box for an
    unreadable boot sector, then the menu, from which entry 1 starts."""

    def test_sectors_without_signature(self):
        with ThreadPoolExecutor(max_workers=3) as pool:
            results = list(pool.map(run_signature_case, SIGNATURE_CASES))
        for case, (box, started, menu, mark) in zip(SIGNATURE_CASES, results):
            with self.subTest(case[0]):
                self.assertTrue(box.contains("nicht gelesen werden."), box.text())
                self.assertTrue(box.contains("Hinweis"), box.text())
                self.assertFalse(started)
                self.assertEqual(menu.text_at(MENU_ROW + 1, NAME_COL, len(NAMES[1])), NAMES[1])
                self.assertEqual(mark["name"].strip(), MARKERS[0])


def main():
    if IMAGES is None:
        print("boot images not given (%s): skipped" % bootdisk.BootImages.missing_reason())
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
