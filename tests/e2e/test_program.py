#!/usr/bin/env python3
"""The real program on a real terminal (tmux), on disk images made here: the
main window, its rows and status text, and that looking at a disk never
changes it.

usage: test_program.py VARNO_BINARY [unittest args]
"""
import os
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxharness import Session  # noqa: E402
from e2eutil import LAYOUT, digest, loop_device, sfdisk_dump, size_column, store_users, user_record  # noqa: E402,E501

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))
MIB = 1 << 20


class ProgramCase(unittest.TestCase):
    """An image in a directory of its own and the program started on it."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def image(self, size, name="disk.img"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.truncate(size)
        return path

    def start(self, image, *args, env=None):
        err = os.path.join(self.dir, "stderr.txt")
        command = "%s --disk=%s --floppy=%s %s 2>%s" % (
            shlex.quote(VARNO), shlex.quote(image), shlex.quote(self.dir),
            " ".join(shlex.quote(a) for a in args), shlex.quote(err))
        self.stderr_file = err
        return Session(command, env=env, cwd=self.dir)

    def stderr(self):
        with open(self.stderr_file) as f:
            return f.read()


class ProgramTest(ProgramCase):

    def list_rows(self, screen):
        """The rows of the partition list as drawn (inside the list's frame)."""
        rows = []
        for line in screen.splitlines()[3:12]:
            inner = line[5:39]
            if "│" in inner:
                rows.append(inner.rstrip())
        return rows

    def test_empty_disk_signature_question_and_main_window(self):
        image = self.image(64 * MIB)
        before = digest(image)
        with self.start(image) as s:
            s.wait_for("keine gültige Signatur ($AA55).")
            s.wait_for("Dieser Punkt wird von VARNO jetzt korrigiert.")
            s.key("Enter")
            screen = s.past_info_pages()
            for text in ("VARNO 6.3", "Aktuelle Plattenaufteilung", "Partition", "Boot-Menü",
                         "Neu", "Löschen", "Ab↓", "Auf↑", "Start festl.", "Verstecken",
                         "Einblenden", "Installieren", "Entfernen",
                         "Konfiguration und Verwaltung", "Info", "Hilfe", "Beenden",
                         "│  └>Die Reihenfolge im Boot-Menü.",
                         "└>Keine von 4 möglichen Partitionen",
                         "  ist belegt (A = Aktive Partition).",
                         "■ Die Festplatte hat eine Größe von",
                         "63.984 MByte (130 Spuren, 16 Köpfe",
                         "■ Das VARNO-Boot-Menü ist nicht"):
                self.assertIn(text, screen)
            # The three lines below the list start in one column.
            lines = screen.split("\n")
            self.assertEqual([lines[r][4:6] for r in (12, 13, 14)], ["│ ", "└>", "  "])
            rows = self.list_rows(screen)
            self.assertEqual(rows[0], " │ │Freier Speicher │" + size_column(130 * 16 * 63 - 63, "."))
            self.assertTrue(all(r == " │ │                │" for r in rows[1:]), rows)
            s.key("d")  # Been&den: no partition, so no question
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(digest(image), before, "looking at a disk must not write it")

    def test_rows_match_sfdisk(self):
        image = self.image(256 * MIB)
        script = ("label: dos\n"
                  "start=2048, size=100MiB, type=83, bootable\n"
                  "start=411648, size=50MiB, type=7\n"
                  "start=206848, size=20MiB, type=c\n")
        subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", image], input=script,
                       text=True, check=True, capture_output=True)
        parts = sfdisk_dump(image)
        self.assertEqual(len(parts), 3)
        before = digest(image)
        with self.start(image) as s:
            screen = s.past_info_pages()
            self.assertIn("└>3 von 4 möglichen Partitionen sind", screen)
            names = {0x83: "Linux", 0x07: "HPFS, NTFS", 0x0C: "FAT32"}
            expected, end = [], 63
            ordered = sorted(((p, n) for n, p in parts.items()), key=lambda pn: pn[0][0])
            for (start, size, ptype, boot), slot in ordered:
                if start > end:
                    expected.append(" │ │Freier Speicher │" + size_column(start - end, "."))
                expected.append(("A" if boot else "•") + "│%d│%-16s│" % (slot, names[ptype])
                                + size_column(size, "."))
                end = start + size
            rows = self.list_rows(screen)
            # The list shows as many rows as fit; compare those.
            self.assertGreaterEqual(len(rows), 5)
            for got, want in zip(rows, expected):
                self.assertEqual(got, want)
            s.key("d")  # partition 1 is active: no question
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(digest(image), before)

    def test_garbage_table_is_shown_and_left_alone(self):
        image = self.image(64 * MIB)
        mbr = bytearray(os.urandom(446)) + bytes(66)

        def entry(k, status, ptype, start, count):
            e = bytearray(16)
            e[0], e[4] = status, ptype
            e[8:12] = start.to_bytes(4, "little")
            e[12:16] = count.to_bytes(4, "little")
            mbr[446 + 16 * (k - 1):446 + 16 * k] = e

        entry(1, 0x00, 0x06, 100, 50000)
        entry(2, 0x00, 0x07, 20000, 50000)            # overlaps entry 1
        entry(3, 0x00, 0x83, 0xFFFFFF00, 0xFFFFFFFF)  # far beyond the disk end
        entry(4, 0x00, 0x99, 0, 0)
        mbr[510:512] = b"\x55\xaa"
        with open(image, "r+b") as f:
            f.write(mbr)
        before = digest(image)
        with self.start(image) as s:
            screen = s.past_info_pages()
            self.assertIn("└>4 von 4 möglichen Partitionen sind", screen)
            self.assertIn("ID 153 unbekannt", screen)
            s.key("d")  # nothing active: the question, default No
            s.wait_for("Wollen Sie wirklich das Programm verlassen?")
            s.key("Enter")  # No: stay
            s.wait_for("Wollen Sie wirklich", gone=True)
            s.key("d")
            s.wait_for("Wollen Sie wirklich das Programm verlassen?")
            s.key("j")  # &Ja: leave
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(digest(image), before)

    def test_read_only_image_german_locale_outdated_bios(self):
        image = self.image(64 * MIB)
        with open(image, "r+b") as f:
            f.seek(510)
            f.write(b"\x55\xaa")
        os.chmod(image, 0o444)
        before = digest(image)
        with self.start(image, "--bios=outdated",
                        env={"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}) as s:
            screen = s.past_info_pages()
            self.assertIn("63,492 MByte (129 Spuren", screen)
            s.key("M-b", "End")  # the outdated-BIOS note, below the pane's six rows
            s.wait_for("Werte dar, um die Kompatibilität bis")
            s.key("M-d")  # the pane swallows plain letters
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(digest(image), before)

    def test_read_only_disk_is_said_and_every_change_refused_at_once(self):
        # A read-only image, and --read-only on a writable one.
        for args, mode in (((), 0o444), (("--read-only",), 0o644)):
            with self.subTest(args=args):
                image = self.image(64 * MIB, name="ro%o.img" % mode)
                with open(image, "r+b") as f:
                    f.seek(510)
                    f.write(b"\x55\xaa")
                os.chmod(image, mode)
                before = digest(image)
                with self.start(image, *args) as s:
                    screen = s.past_info_pages()
                    self.assertIn("■ Die Platte ist schreibgeschützt.", screen)
                    time.sleep(0.3)  # the window is drawn before the first key is read
                    # Installieren and Neu: the refusal comes first, no floppy
                    # question, no size dialog (Beenden works right after it).
                    for key in ("i", "n"):
                        s.key(key)
                        screen = s.wait_for("VARNO kann sie nur anzeigen")
                        self.assertNotIn("Diskette", screen)
                        s.key("Enter")
                        s.wait_for("VARNO kann sie nur anzeigen", gone=True)
                    s.key("d")
                    self.assertEqual(s.exit_status(), 0)
                self.assertEqual(digest(image), before)

    def test_status_pane_names_the_disk(self):
        """The pane's first row: the disk as given, image or device, a long
        path cut at the left."""
        deep = os.path.join(self.dir, "virtuelle-maschinen", "windows-98")
        os.makedirs(deep)
        cases = [("disk.img", "■ Abbild: disk.img"),
                 (os.path.join(deep, "platte.img"), "■ Abbild: …/windows-98/platte.img")]
        for given, line in cases:
            with self.subTest(given=given):
                path = given if os.path.isabs(given) else os.path.join(self.dir, given)
                self.image(64 * MIB, name=os.path.relpath(path, self.dir))
                with open(path, "r+b") as f:
                    f.seek(510)
                    f.write(b"\x55\xaa")
                with self.start(given) as s:
                    screen = s.past_info_pages()
                    rows = screen.splitlines()
                    status = rows.index(next(r for r in rows if "Statusbericht" in r))
                    self.assertEqual(rows[status + 1][3:40].rstrip(), line, screen)
                    self.assertIn("■ Die Festplatte hat", rows[status + 2])
                    s.key("d")
                    self.assertEqual(s.exit_status(), 0)
        image = self.image(64 * MIB, name="loop.img")
        with open(image, "r+b") as f:
            f.seek(510)
            f.write(b"\x55\xaa")
        with loop_device(self, image) as loop:
            with self.start(loop) as s:
                screen = s.past_info_pages()
                self.assertIn("■ Gerät: " + loop + " ", screen)
                s.key("d")
                self.assertEqual(s.exit_status(), 0)

    def test_second_instance_on_the_same_disk_is_refused(self):
        image = self.image(64 * MIB)
        with open(image, "r+b") as f:
            f.seek(510)
            f.write(b"\x55\xaa")
        with self.start(image) as s:
            s.past_info_pages()
            r = subprocess.run([VARNO, "--disk=" + image], capture_output=True, text=True,
                               stdin=subprocess.DEVNULL, timeout=30)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("varno: ", r.stderr)
            self.assertRegex(r.stderr, "(?i)in use|another|lock")
            # A listing never writes: it answers at once beside the window.
            began = time.monotonic()
            r = subprocess.run([VARNO, "--list", "--disk=" + image], capture_output=True,
                               text=True, stdin=subprocess.DEVNULL, timeout=30)
            self.assertLess(time.monotonic() - began, 0.8, "not waited for the lock")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Note: the disk is open for changes in another program", r.stdout)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

    def test_first_run_makes_a_labelled_default_disk(self):
        # No --disk, nothing in the directory: the image is made with an
        # empty table and the boot signature, and the main window comes
        # without the signature question.
        err = os.path.join(self.dir, "stderr.txt")
        env = {k: "" for k in ("VARNO_DISK", "VARNO_FLOPPY")}
        with Session("%s 2>%s" % (shlex.quote(VARNO), shlex.quote(err)), env=env,
                     cwd=self.dir) as s:
            screen = s.past_info_pages()
            self.assertNotIn("Signatur", screen)
            self.assertIn("2.000 GByte (520 Spuren, 128 Köpfe", screen)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        image = os.path.join(self.dir, "varno-disk.img")
        with open(err) as f:
            self.assertIn("created the disk image", f.read())
        self.assertEqual(os.path.getsize(image), 2 << 30)
        self.assertLess(os.stat(image).st_blocks * 512, 1 << 20, "sparse")
        with open(image, "rb") as f:
            first = f.read(512)
        self.assertEqual(first, bytes(510) + b"\x55\xaa")
        table = subprocess.run(["sfdisk", "--json", image], capture_output=True, text=True,
                               check=True).stdout
        self.assertIn('"label": "dos"', table)
        self.assertNotIn('"partitions"', table)
        self.assertEqual(sorted(os.listdir(self.dir)), ["stderr.txt", "varno-disk.img"])

    def test_unknown_word_fatal_box(self):
        image = self.image(64 * MIB)
        with open(image, "r+b") as f:
            f.seek(510)
            f.write(b"\x55\xaa")
        with self.start(image, "/Nonsense") as s:
            s.wait_for("Der Startparameter '/Nonsense' ist unbekannt.")
            s.wait_for("Das Programm wird daher abgebrochen.")
            s.key("Enter")
            self.assertEqual(s.exit_status(), 1)


VERSION_LINE = "Auf der Platte ist eine inkompatible Version des Boot-Manager installiert,"


class WindowTest(ProgramCase):
    """The main window's list and its refresh."""

    def disk(self, script=None):
        image = self.image(64 * MIB)
        if script:
            subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", image],
                           input=script, text=True, check=True, capture_output=True)
        else:
            with open(image, "r+b") as f:
                f.seek(510)
                f.write(b"\x55\xaa")
        return image

    def test_a_refresh_leaves_the_screen_as_it_was(self):
        """Start festl. rewrites the table and refreshes the window: nothing
        but the marker of the row changes on the screen, no box of the
        invisible ordering list appears, and no row stays highlighted."""
        image = self.disk("label: dos\nstart=2048, size=20MiB, type=6\n")
        with self.start(image) as s:
            s.past_info_pages()
            time.sleep(0.4)
            before, before_c = s.lines(), s.cells()
            self.assertIn(" •│1│FAT16 >32M", before[5])
            s.key("M-p")
            s.key("Down", "Down")  # the partition's row, behind the free one
            s.key("s")             # Start festl.
            after = s.wait_for("A│1│FAT16 >32M").split("\n")
            time.sleep(0.4)
            after, after_c = s.lines(), s.cells()
            want = [line.replace(" •│1│", " A│1│") for line in before]
            self.assertEqual(after, want, "\n".join(after))
            # The list's rows in their colours: as before, the marker aside
            # (nothing chosen, nothing highlighted).
            for r in range(4, 11):
                got = [(("•" if (r, x) == (5, 5) else c), fg, bg)
                       for x, (c, fg, bg) in enumerate(after_c[r][3:39], 3)]
                self.assertEqual(got, before_c[r][3:39], "row %d" % r)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(sfdisk_dump(image)[1][3], True)

    def test_the_keys_of_the_list_choose_the_row_they_highlight(self):
        """Nothing chosen, the cursor on the single free row of an empty
        disk: Home, a blank, Up, PgUp, Enter and a click choose it, and Neu
        opens the size dialog; End chooses the last (empty) row."""
        image = self.disk()
        cases = [("Home",), ("Space",), ("Up",), ("PPage",), ("Enter",), ("click",), ("End",)]
        for keys in cases:
            with self.subTest(keys=keys):
                with self.start(image) as s:
                    s.past_info_pages()
                    time.sleep(0.3)
                    if keys == ("click",):
                        s.click(4, 12)
                    else:
                        s.key("M-p", *keys)
                    s.key("n")
                    if keys == ("End",):
                        s.wait_for("Wählen Sie zuerst einen freien Speicherbereich")
                        s.key("Enter")
                    else:
                        s.wait_for("Wieviele MByte soll die neue")
                        s.key("Escape")
                    s.wait_for("Statusbericht")
                    s.key("d")
                    s.exit_status()

    def marked_rows(self, s):
        """The rows of the partition list (0-8, as shown) drawn in other
        colours than plain ones (black on bright white): the chosen row."""
        cells = s.cells()
        return [r - 4 for r in range(4, 11)
                if cells[r][5][1] not in (None, 0) or cells[r][5][2] != 15]

    def test_the_chosen_row_is_the_cursor_row_and_drawn_so(self):
        """No row is chosen or drawn before a key moves the cursor, also with
        the focus; then the row under the cursor is the chosen one, drawn as
        chosen with the focus and without it, and it is the one the buttons
        act on."""
        image = self.disk("label: dos\nstart=63, size=131009, type=83\n")  # the whole disk
        with self.start(image) as s:
            s.past_info_pages()
            s.key("M-p")                       # the list has the focus, nothing chosen
            time.sleep(0.3)
            self.assertEqual(self.marked_rows(s), [])
            s.key("Down")                      # the first row: the partition
            time.sleep(0.3)
            self.assertEqual(self.marked_rows(s), [0])
            s.key("M-s")                       # Start festl. acts on it
            s.wait_for("A│1│Linux")
            time.sleep(0.3)
            self.assertEqual(self.marked_rows(s), [], "a refresh leaves no row chosen")
            s.key("M-p", "Home", "Down", "Tab")  # the row below, the focus on a button
            time.sleep(0.3)
            self.assertEqual(self.marked_rows(s), [1])
            s.key("l")                         # Löschen: that row is no partition
            s.wait_for("Wählen Sie zuerst eine bestehende Partition")
            s.key("Enter")
            s.wait_for("Wählen Sie zuerst", gone=True)
            time.sleep(0.3)
            self.assertEqual(self.marked_rows(s), [1], "still chosen after the box")
            s.key("M-p", "End")                # the ninth row, scrolled into view
            time.sleep(0.3)
            self.assertEqual(self.marked_rows(s), [6])
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertTrue(sfdisk_dump(image)[1][3])

    def test_letters_in_the_list_are_hot_keys(self):
        """The active partition's row starts with "A": "a" in the list is
        still "Ab↓" (the entry moves from slot 1 to slot 2), and the next
        letter, "d", still ends the program."""
        image = self.disk("label: dos\nstart=2048, size=20MiB, type=83, bootable\n")
        with self.start(image) as s:
            s.past_info_pages()
            s.key("M-p", "Down", "Down")       # the partition, behind the free row
            s.key("a")
            s.wait_for("A│2│Linux")
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(sorted(sfdisk_dump(image)), [2])

    def test_the_version_conflict_box_keeps_a_line_that_fits_the_screen(self):
        image = self.disk()
        with self.start(image, "/TEST") as s:
            screen = s.wait_for("Versionskonflikt:")
            self.assertTrue(any(VERSION_LINE in line for line in screen.split("\n")), screen)
            s.key("Enter")
            s.past_info_pages()
            s.key("d")
            self.assertEqual(s.exit_status(), 0)


class UsersTest(ProgramCase):
    """The configuration and the user management on a disk with the boot
    manager, installed by the program itself."""

    def setUp(self):
        if LAYOUT is None:
            self.skipTest("layout.inc not given (VARNO_BM_LAYOUT)")
        super().setUp()

    def installed(self, mode, users):
        image = self.image(64 * MIB)
        subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", image],
                       input="label: dos\nstart=63, size=20MiB, type=6, bootable\n",
                       text=True, check=True, capture_output=True)
        with self.start(image, "/FASTINST") as s:
            self.assertEqual(s.exit_status(30), 0, s.screen())
        with open(image, "r+b") as f:
            sector = bytearray(f.read(512))
            self.assertEqual(sector[3:18], b"VARNOTRK_V1.6.0")
            store_users(sector, [(name, password, LAYOUT["kRightInUse"] | LAYOUT["kRightEntry1"])
                                 for name, password in users])
            sector[LAYOUT["kMbrModeByte"]] = mode
            f.seek(0)
            f.write(sector)
        return image

    def user_management(self, s):
        s.wait_for("Statusbericht")
        s.key("k")
        s.wait_for("Partitionsnamen")
        s.key("v")
        return s.wait_for("Benutzerverwaltung für Starts MIT Login")

    def names(self, image):
        with open(image, "rb") as f:
            sector = f.read(512)
        records = [user_record(sector, u) for u in range(LAYOUT["kUserCount"])]
        return [name.decode("cp437").rstrip() if rights & LAYOUT["kRightInUse"] else None
                for name, _, rights, _ in records]

    def test_two_users_are_deleted_in_one_opening(self):
        # Lower-case names sort behind the free slots, so after a deletion
        # a free slot is shown and "Löschen" is disabled while focused.
        image = self.installed(0x01, [("anna", "a"), ("bob", "b"), ("carl", "c")])
        with self.start(image) as s:
            self.user_management(s)
            for name in ("anna", "bob"):
                s.key("M-l", "End", "Up")      # carl is last, the other above it
                if name == "anna":
                    s.key("Up")
                s.key("Tab", "Enter")          # "Löschen"
                s.wait_for("'%s' wirklich löschen?" % name)
                s.key("j")
                s.wait_for("wirklich löschen?", gone=True)
            s.key("o")
            s.wait_for("Benutzerverwaltung für Starts MIT Login", gone=True)
            s.key("a")                          # the configuration: Abbruch
            s.wait_for("Partitionsnamen", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(self.names(image), [None, None, "carl"] + [None] * 7)

    def test_the_last_user_is_not_deleted_while_the_disk_asks_for_the_login(self):
        image = self.installed(0x01, [("anna", "a")])
        before = digest(image)
        with self.start(image) as s:
            self.user_management(s)
            s.key("M-l", "End", "Tab", "Enter")
            s.wait_for("'anna' wirklich löschen?")
            s.key("j")
            s.wait_for("wirklich löschen?", gone=True)
            s.key("o")
            screen = s.wait_for("Konfigurationsproblem")
            self.assertIn("einzigen Anwendernamen mehr.", screen)
            s.key("Enter")
            s.wait_for("Konfigurationsproblem", gone=True)
            s.key("a")                          # Abbrechen
            s.wait_for("Benutzerverwaltung für Starts MIT Login", gone=True)
            s.key("a")                          # Abbruch
            s.wait_for("Partitionsnamen", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(digest(image), before)

    def test_abbruch_discards_the_mode_choice(self):
        image = self.installed(0x00, [("anna", "a")])
        with self.start(image) as s:
            s.wait_for("Statusbericht")
            s.key("k")
            s.wait_for("( ) Mehrere Anwender MIT Login")
            s.key("m")
            s.wait_for("(•) Mehrere Anwender MIT Login")
            s.key("a")
            s.wait_for("Partitionsnamen", gone=True)
            s.key("k")
            screen = s.wait_for("Partitionsnamen")
            self.assertIn("(•) Einzelanwender OHNE Login", screen)
            self.assertIn("( ) Mehrere Anwender MIT Login", screen)
            s.key("o")
            s.wait_for("Partitionsnamen", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        with open(image, "rb") as f:
            self.assertEqual(f.read(512)[LAYOUT["kMbrModeByte"]], 0x00)

    def test_escape_cancels_the_user_management_and_the_configuration(self):
        """Escape from the list and a check box of the user management, and
        from an option button and a button of the configuration, is their
        cancel button: the changes are gone, nothing is written."""
        image = self.installed(0x01, [("anna", "a")])
        before = digest(image)
        with self.start(image) as s:
            for focus in (["M-l"], ["M-b"]):   # the user list; "&Berechtigungen"' first box
                self.user_management(s)
                s.key("M-l", "Home", "Tab")    # a free slot, its name box
                s.type("neu")
                s.key(*focus)
                s.key("Escape")
                s.wait_for("Benutzerverwaltung für Starts MIT Login", gone=True)
                s.key("Escape")                # the configuration, from the button that opened it
                s.wait_for("Partitionsnamen", gone=True)
            s.key("k")
            s.wait_for("(•) Mehrere Anwender MIT Login")
            s.key("e")                         # &Einzelanwender OHNE Login
            s.wait_for("(•) Einzelanwender OHNE Login")
            s.key("Escape")
            s.wait_for("Partitionsnamen", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(digest(image), before)

    def test_a_paste_keeps_what_follows_a_refused_character(self):
        """Pasted at once (one write to the terminal): the character without a
        code page 437 form is refused with one box, shown after the paste,
        and the characters around it stay."""
        image = self.installed(0x01, [("anna", "a")])
        with self.start(image) as s:
            self.user_management(s)
            s.key("M-l", "Home", "Tab")        # a free slot, its name box
            s._tmux("send-keys", "-t", s.name, "-l", "C\U0001F600D\U0001F600E")
            s.wait_for("gibt es in Codepage 437 nicht,")
            s.key("Enter")
            screen = s.wait_for("gibt es in Codepage 437 nicht,", gone=True)
            self.assertIn("CDE", screen)
            time.sleep(0.3)
            self.assertNotIn("gibt es in Codepage 437 nicht,", s.screen(), "one box")
            s.key("M-o")
            s.wait_for("Benutzerverwaltung für Starts MIT Login", gone=True)
            s.key("a")
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(self.names(image)[:2], ["anna", "CDE"])

    def test_a_name_box_shows_its_text_from_the_start_once_left(self):
        image = self.installed(0x01, [("anna", "a")])
        with self.start(image) as s:
            self.user_management(s)
            s.key("M-l", "Home", "Tab")        # a free slot, its name box
            s.type("abcdefghi")
            s.key("Tab")                       # to the password box
            screen = s.wait_for("abcdefgh  (Länge:8)")
            self.assertNotIn("bcdefghi", screen)
            s.key("M-o")
            s.wait_for("Benutzerverwaltung für Starts MIT Login", gone=True)
            s.key("a")
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(self.names(image)[:2], ["anna", "abcdefgh"])


if __name__ == "__main__":
    unittest.main()
