#!/usr/bin/env python3
"""The partition operations through the real program in tmux, as a user
does them with the keyboard, on an image made here: create with the size
dialog, delete, create again, hide, move twice, leave. After each step the
screen is read and the table is read back with sfdisk.

usage: test_partops.py VARNO_BINARY [unittest args]
"""
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2eutil import disk_id, sfdisk_dump, size_column  # noqa: E402
from tmuxharness import Session  # noqa: E402

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))

CYLINDERS, HEADS, SECTORS = 200, 16, 63
CYL = HEADS * SECTORS
TOTAL = CYLINDERS * CYL


class PartitionOperationsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="partops-e2e-")
        self.dir = self.tmp.name
        self.image = os.path.join(self.dir, "disk.img")
        with open(self.image, "wb") as f:
            f.truncate(TOTAL * 512)
        # Old contents where the partitions will begin.
        with open(self.image, "r+b") as f:
            f.seek(63 * 512)
            f.write(b"\xeb" * 512)
        subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", self.image],
                       input="label: dos\n", text=True, check=True, capture_output=True)
        self.ident = disk_id(self.image)  # sfdisk's random one

    def tearDown(self):
        self.tmp.cleanup()

    def table(self):
        """The table as sfdisk reads it; no operation changes the disk identifier."""
        self.assertEqual(disk_id(self.image), self.ident)
        return sfdisk_dump(self.image)

    def start(self, locale="de_DE.UTF-8"):
        command = "%s --disk=%s --floppy=%s --geometry=%d,%d,%d --bios=no-extensions 2>%s" % (
            shlex.quote(VARNO), shlex.quote(self.image), shlex.quote(self.dir),
            CYLINDERS, HEADS, SECTORS, shlex.quote(os.path.join(self.dir, "stderr.txt")))
        return Session(command, cwd=self.dir, env={"LANG": locale, "LC_ALL": locale})

    def sector(self, lba):
        with open(self.image, "rb") as f:
            f.seek(lba * 512)
            return f.read(512)

    def select_first_row(self, s):
        # "Aktuelle &Plattenaufteilung" takes the focus to the list; down and
        # up again leave the first row selected.
        s.key("p", "Down", "Up")

    def test_create_delete_hide_move_by_keyboard(self):
        with self.start() as s:
            s.past_info_pages()  # no boot manager: the info pages first
            s.wait_for("  ist belegt (A = Aktive Partition).")

            # Create: the dialog proposes the whole free area.
            self.select_first_row(s)
            s.key("n")
            screen = s.wait_for("Wieviele MByte soll die neue")
            self.assertIn(("%.11f" % ((TOTAL - 63) / 2048)).rstrip("0").replace(".", ","), screen)
            self.assertIn("Welcher Typ soll für diese", screen)
            self.assertIn("06h FAT16 >32M", screen)
            s.type("abc")  # replaces the selected proposal
            s.key("Enter")
            s.wait_for("Kein gültiger Wert!")
            s.key("Enter")
            s.wait_for("Kein gültiger Wert!", gone=True)
            s.type("20")
            s.key("Enter")
            screen = s.wait_for("│1│FAT16 >32M")
            self.assertIn("└>1 von 4 möglichen Partitionen ist", screen)
            count = (63 + 20 * 2048) // CYL * CYL - 63
            self.assertIn("│1│FAT16 >32M      │" + size_column(count, ","), screen)
            self.assertEqual(self.table(), {1: (63, count, 0x06, False)})
            self.assertEqual(self.sector(63), b"\x57" * 512)
            mbr = self.sector(0)
            self.assertEqual(mbr[446 + 1:446 + 4], bytes([1, 1, 0]))  # CHS 0/1/1
            end_cyl = (63 + count - 1) // CYL
            self.assertEqual(mbr[446 + 5:446 + 8],
                             bytes([HEADS - 1, SECTORS | (end_cyl >> 8) << 6, end_cyl & 0xFF]))

            # Delete it: the question, then Ja.
            self.select_first_row(s)
            s.key("l")
            s.wait_for("Sind Sie sicher, daß Sie die ausgewählte")
            s.key("j")
            s.wait_for("  ist belegt (A = Aktive Partition).")
            self.assertEqual(self.table(), {})

            # Escape cancels from every control: the size box, the type
            # list, Abbruch and OK.
            for tabs in range(4):
                self.select_first_row(s)
                s.key("n")
                s.wait_for("Wieviele MByte soll die neue")
                s.type("30")
                s.key(*["Tab"] * tabs)
                s.key("Escape")
                s.wait_for("Wieviele MByte soll die neue", gone=True)
                self.assertEqual(self.table(), {}, "Escape after %d Tab" % tabs)

            # Create 10 MB of type 07h (Enter in the type list is OK), then
            # hide it.
            self.select_first_row(s)
            s.key("n")
            s.wait_for("Wieviele MByte soll die neue")
            s.type("10")
            s.key("Tab", "Down")  # to the type list, from 06h (preselected) to 07h
            s.wait_for("07h HPFS, NTFS")
            s.key("Enter")
            s.wait_for("│1│HPFS, NTFS")
            count = (63 + 10 * 2048) // CYL * CYL - 63
            self.assertEqual(self.table(), {1: (63, count, 0x07, False)})

            self.select_first_row(s)
            s.key("v")
            s.wait_for("│1│Vstk. HPFS, NTFS")
            self.assertEqual(self.table()[1][2], 0x17)
            s.key("v")  # the refresh left no row selected
            s.wait_for("Wählen Sie zuerst eine bestehende Partition")
            s.key("Enter")

            # Move it down twice: the row stays selected between the moves.
            self.select_first_row(s)
            s.key("a")
            s.wait_for("│2│Vstk. HPFS, NTFS")
            s.key("a")
            s.wait_for("│3│Vstk. HPFS, NTFS")
            self.assertEqual(self.table(), {3: (63, count, 0x17, False)})

            # Leave: nothing active, then the restart offer (the table changed).
            self.assertEqual(s.leave_without_active(restart_offered=True), 0)

    def test_size_dialog_follows_the_locale(self):
        """The German setting reads a point as thousands and a comma as the
        decimal separator; a "." setting the other way round. The list and
        the proposal write the number the same way, and accepting the
        proposal takes the whole free area."""
        def count(mb):  # whole cylinders behind the first track
            return (63 + round(mb * 2048)) // CYL * CYL - 63
        free = (TOTAL - 63) / 2048
        # typed text -> the size in MB it means, None for "Kein gültiger Wert!"
        cases = {
            "de_DE.UTF-8": (",", [("", free), ("2.5", 25), ("20,5", 20.5), ("1,0", 1),
                                  ("10.5", None), ("1.000", None)]),
            "C.UTF-8": (".", [("", free), ("2.5", 2.5), ("20,5", None), ("1,0", 10),
                              ("10.5", 10.5), ("1,000", None)]),
        }
        for locale, (point, inputs) in cases.items():
            with self.subTest(locale=locale), self.start(locale) as s:
                screen = s.past_info_pages()
                self.assertIn("│Freier Speicher │" + size_column(TOTAL - 63, point),
                              screen)
                for typed, mb in inputs:
                    self.select_first_row(s)
                    s.key("n")
                    screen = s.wait_for("Wieviele MByte soll die neue")
                    proposal = ("%.14f" % free).rstrip("0").replace(".", point)
                    self.assertIn("│" + proposal + " ", screen, (locale, typed))
                    if typed:
                        s.type(typed)
                    s.key("Enter")
                    if mb is None:
                        s.wait_for("Kein gültiger Wert!")
                        s.key("Enter")
                        screen = s.wait_for("Kein gültiger Wert!", gone=True)
                        self.assertIn("│" + proposal + " ", screen, "the proposal again")
                        s.key("Escape")
                        s.wait_for("Wieviele MByte soll die neue", gone=True)
                        self.assertEqual(sfdisk_dump(self.image), {}, (locale, typed))
                        continue
                    s.wait_for("│1│FAT16 >32M")
                    self.assertEqual(sfdisk_dump(self.image), {1: (63, count(mb), 0x06, False)},
                                     (locale, typed))
                    self.select_first_row(s)
                    s.key("l")
                    s.wait_for("Sind Sie sicher, daß Sie die ausgewählte")
                    s.key("j")
                    s.wait_for("  ist belegt (A = Aktive Partition).")
                s.key("d")
                s.wait_for("Systemneustart")
                s.key("n")
                self.assertEqual(s.exit_status(), 0)


class ForeignDiskTest(unittest.TestCase):
    """A GUID-partitioned disk (sfdisk's gpt label) in the real program: it
    is shown, every writing button answers with a box before it asks
    anything, /FASTINST ends with 1 and a line on stderr, and the image stays
    byte for byte as it was."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="foreign-e2e-")
        self.dir = self.tmp.name
        self.image = os.path.join(self.dir, "gpt.img")
        with open(self.image, "wb") as f:
            f.truncate(32 << 20)
        subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", self.image],
                       input="label: gpt\nstart=2048, size=16384, type=L\n", text=True,
                       check=True, capture_output=True)
        with open(self.image, "rb") as f:
            self.before = f.read()

    def tearDown(self):
        with open(self.image, "rb") as f:
            self.assertTrue(f.read() == self.before, "the GPT image changed")
        self.tmp.cleanup()

    def start(self, *words):
        self.err = os.path.join(self.dir, "stderr.txt")
        command = "%s --disk=%s --floppy=%s %s 2>%s" % (
            shlex.quote(VARNO), shlex.quote(self.image), shlex.quote(self.dir),
            " ".join(shlex.quote(w) for w in words), shlex.quote(self.err))
        return Session(command, cwd=self.dir,
                       env={"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"})

    def test_buttons_answer_with_the_refusal(self):
        with self.start() as s:
            screen = s.past_info_pages()
            self.assertIn("■ Die Platte ist mit GPT eingeteilt", screen)
            # The list shows the protective entry; "Neu", "Löschen" and
            # "Installieren" by their hot keys each get the box at once.
            s.key("p", "Down", "Up")
            for key in ("n", "l", "i"):
                s.key(key)
                screen = s.wait_for("GUID-Partitionstabelle (GPT)")
                self.assertNotIn("Sind Sie sicher", screen)
                self.assertNotIn("Wieviele MByte", screen)
                s.key("Enter")
                s.wait_for("GUID-Partitionstabelle (GPT)", gone=True)
            s.key("d")  # Beenden: no entry is active, Ja leaves all the same
            s.wait_for("Wollen Sie wirklich das Programm verlassen?")
            s.key("j")
            self.assertEqual(s.exit_status(), 0)

    def test_fastinst_ends_with_one(self):
        with self.start("/FASTINST") as s:
            s.wait_for("GUID-Partitionstabelle (GPT)")
            s.key("Enter")
            self.assertEqual(s.exit_status(timeout=20), 1)
        with open(self.err) as f:
            err = f.read()
        self.assertIn("/FASTINST abgelehnt: die Platte hat eine GUID-Partitionstabelle", err)


if __name__ == "__main__":
    unittest.main()
