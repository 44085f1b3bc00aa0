#!/usr/bin/env python3
"""Configuring the installed boot manager through the running program in
tmux, then booting the disk in QEMU: the names typed in the configuration
dialog appear in the boot menu, the options take effect (countdown off, type
tags on); users made in the user management guard the program with the
administrator login at the next start and log in at boot.

usage: config_program.py VARNO_BINARY [unittest args]
Run by CTest with the built images in VARNO_BM_MBR / VARNO_BM_SCREEN /
VARNO_BM_MAIN (exit code 77 without them or without tmux).
"""

import os
import shlex
import shutil
import sys
import tempfile
import unittest

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_bootmgr as tb  # noqa: E402
from qemuharness import QemuVm, decode_cp437, read_at  # noqa: E402
from e2eutil import LAYOUT, disk_id, user_record  # noqa: E402
from tmuxharness import Session  # noqa: E402

ENTRY_NAMES = 0x01B          # the 20 characters of entry-name record 0
TYPES = [0x06, 0x07, 0x1B, 0x83]
TAGS = ["$06·F", "$07·?", "$1B·H", "$83·?"]
TAG_COL = 48


def start(directory, img, *words):
    err = os.path.join(directory, "stderr.txt")
    command = "%s --disk=%s --floppy=%s %s 2>%s" % (
        shlex.quote(VARNO), shlex.quote(img), shlex.quote(os.path.join(directory, "A")),
        " ".join(shlex.quote(w) for w in words), shlex.quote(err))
    return Session(command, cwd=directory)


def cursor(s):
    x, y = s._tmux("display", "-p", "-t", s.name, "#{cursor_x},#{cursor_y}").strip().split(",")
    return int(x), int(y)


def tab_to(s, text):
    """Tabs until the cursor stands in the text box that shows text."""
    for _ in range(24):
        screen = s.lines()
        x, y = cursor(s)
        if text in screen[y]:
            col = screen[y].index(text)
            if col <= x <= col + len(text) + 1:
                return
        s.key("Tab")
    raise AssertionError("no text box with %r reached; screen:\n%s" % (text, s.screen()))


def owned_by_configuration(i):
    return i in (0x012, 0x073) or any(ENTRY_NAMES + 22 * e <= i < ENTRY_NAMES + 22 * e + 20
                                      for e in range(4))


class ConfigureAndBoot(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varno-config-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.img, self.installed = tb.make_disk(self.dir, TYPES, active=1)

    def test_names_and_options_reach_the_boot_menu(self):
        disk_id_before = disk_id(self.img)
        with start(self.dir, self.img) as s:
            s.wait_for("Statusbericht")
            s.key("k")
            s.wait_for("Partitionsnamen")
            s.key("u")                       # A&utom. Auswahl: off
            s.key("i")                       # Zusatz&infos: on
            tab_to(s, "Erste Partition")
            s.type("Linux Mint")             # the box selects all on focus
            s.key("Tab")
            s.type("Windows ÄÖÜ")
            s.key("Tab")
            s.type("ABCDEFGHIJKLMNOPQRSTUVWXY")
            s.key("Tab")
            s.key("BSpace")                  # an empty name: 20 blanks
            s.wait_for("Vierte Partition", gone=True)
            s.key("Enter")                   # Enter in a name box acts as OK
            s.wait_for("Partitionsnamen", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

        after = read_at(self.img, 0, 512)
        self.assertEqual(after[0x012], 0x20)
        self.assertEqual(after[0x073], 0x00)
        names = [decode_cp437(after[ENTRY_NAMES + 22 * e:ENTRY_NAMES + 22 * e + 20])
                 for e in range(4)]
        expected = ["Linux Mint".ljust(20), "Windows ÄÖÜ".ljust(20), "ABCDEFGHIJKLMNOPQRST",
                    " " * 20]
        self.assertEqual(names, expected)
        self.assertEqual(after[ENTRY_NAMES + 22:ENTRY_NAMES + 22 + 11], b"Windows \x8e\x99\x9a")
        changed = [i for i in range(512) if after[i] != self.installed[i]]
        self.assertTrue(changed)
        self.assertEqual([i for i in changed if not owned_by_configuration(i)], [])
        self.assertEqual(disk_id(self.img), disk_id_before)

        with QemuVm(disk=self.img, **tb.FAST) as vm:
            def menu():
                sc = vm.screen()
                ok = (all(sc.text_at(tb.MENU_ROW + i, tb.NAME_COL, 20) == expected[i]
                          for i in range(4))
                      and sc.text_at(tb.MENU_ROW + 3, TAG_COL, 5) == TAGS[3]
                      and tb.highlighted_row(sc) is not None)
                return sc if ok else None
            sc = vm.wait_until(menu, what="the configured menu with type tags")
            for i, tag in enumerate(TAGS):
                self.assertEqual(sc.text_at(tb.MENU_ROW + i, TAG_COL, 5), tag)
            # No countdown: well past ten guest seconds nothing has started.
            _, t0 = tb.snapshot(vm)
            vm.wait_until(lambda: (tb.snapshot(vm)[1] - t0) & 0xFFFF > 12 * tb.TICKS_PER_SECOND,
                          what="12 guest seconds")
            sc, _ = tb.snapshot(vm)
            self.assertNotIn("MARK", vm.debugcon_text())
            self.assertFalse(sc.contains("Autostart beginnt in"), sc.text())
            self.assertEqual(sc.text_at(tb.MENU_ROW, tb.NAME_COL, 20), expected[0])
            vm.send_key("f1")
            vm.wait_debugcon("MARK END")
            self.assertIn("ENTRY1", vm.debugcon_text())
            vm.quit()

    def test_users_then_the_administrator_login_guards_the_program(self):
        before = read_at(self.img, 0, 512)
        disk_id_before = disk_id(self.img)
        with start(self.dir, self.img) as s:
            s.wait_for("Statusbericht")
            s.key("k")
            s.wait_for("Partitionsnamen")
            s.key("m")                       # &Mehrere Anwender MIT Login
            s.key("o")
            s.wait_for("Anwendernamen angelegt.")  # the configuration problem
            s.key("Enter")
            s.wait_for("Anwendernamen angelegt.", gone=True)
            self.assertEqual(read_at(self.img, 0, 512), before, "nothing written")

            def typed(screen):
                # A frame caption is cut only where the frame is too narrow for it.
                self.assertIn("┌ Anwenderliste ─┐", screen)
                self.assertIn("******", screen)
                self.assertNotIn("Geheim", screen)
            s.add_administrator("Chef", "Geheim", typed)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        after = read_at(self.img, 0, 512)
        self.assertEqual(disk_id(self.img), disk_id_before)
        self.assertEqual(after[LAYOUT["kMbrModeByte"]], 0x01)
        self.assertEqual(user_record(after, 0), (b"Chef    ", b"Geheim", 0xEF, user_record(before, 0)[3]))
        for u in range(1, LAYOUT["kUserCount"]):
            self.assertEqual(user_record(after, u)[:3], (b"\\\\frei\\\\", b" " * 6, 0x00))

        # A wrong password, "Ja", then the right one.
        with start(self.dir, self.img) as s:
            s.wait_for("Administrator-Login")
            s.type("Chef")
            s.key("Enter")
            s.type("geheim")
            s.key("Enter")
            s.wait_for("Name bzw. Passwort nicht akzeptiert!")
            s.key("j")
            s.wait_for("nicht akzeptiert!", gone=True)
            s.wait_for("Administrator-Login")
            s.type("Chef")
            s.key("Enter")
            s.type("Geheim")
            s.key("Enter")
            s.wait_for("Statusbericht")
            s.wait_for("Administrator-Login", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

        # Escape gives up: the program ends at once, not with success; so
        # does "&Abbruch".
        for key in ("Escape", "M-a"):
            with start(self.dir, self.img) as s:
                s.wait_for("Administrator-Login")
                s.key(key)
                self.assertEqual(s.exit_status(), 1, key)

        # /FASTINST logs in first; "Nein" after a refusal installs nothing.
        with start(self.dir, self.img, "/FASTINST") as s:
            s.wait_for("Administrator-Login")
            s.type("Anna")
            s.key("Enter")
            s.key("Enter")
            s.wait_for("nicht akzeptiert!")
            s.key("n")
            self.assertEqual(s.exit_status(), 1)
        self.assertEqual(read_at(self.img, 0, 512), after)

        # At boot the same user logs in and, an administrator, may start any entry.
        with QemuVm(disk=self.img, **tb.FAST) as vm:
            vm.wait_until(lambda: (lambda sc: sc if sc.contains("Anmeldung")
                                   and sc.contains("Passwort:") else None)(vm.screen()),
                          what="the boot-time login")
            vm.type_text("Chef\nGeheim\n")
            vm.wait_until(lambda: (lambda sc: sc if all(
                sc.text_at(tb.MENU_ROW + i, tb.NAME_COL, len(n)) == n
                for i, n in enumerate(tb.NAMES)) and tb.highlighted_row(sc) is not None
                else None)(vm.screen()), what="the menu of the administrator")
            vm.send_key("f4")
            vm.wait_debugcon("MARK END")
            self.assertIn("ENTRY4", vm.debugcon_text())
            vm.quit()


def main():
    if not shutil.which("tmux"):
        print("tmux missing: skipped")
        sys.exit(77)
    if tb.IMAGES is None or LAYOUT is None:
        print("boot images or layout.inc missing: skipped")
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
