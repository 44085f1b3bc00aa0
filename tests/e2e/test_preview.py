#!/usr/bin/env python3
"""The boot preview and the listing's boot check on images the program
installed itself: the menu of the embedded PC in the terminal (tmux), a
choice ends it naming the entry and its LBA, a login disk (user made with
the program's user management) takes the right password and refuses a
wrong one, also with umlauts through the German keyboard driver, the disk
is never written; the check on a good track, on a track
whose sectors 11-17 are random, and on a disk without the boot manager; and
both without the emulator library.

usage: test_preview.py VARNO_BINARY [unittest args]
"""

import hashlib
import json
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bootdisk  # noqa: E402
import e2eutil  # noqa: E402
import test_bootmgr as tb  # noqa: E402
from tmuxharness import Session  # noqa: E402

TYPES = [0x06, 0x07, 0x0B, 0x83]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def plain_disk(directory):
    """Four primaries with marker boot sectors, no boot manager yet."""
    img = tb.make_sparse_image(os.path.join(directory, "disk.img"), tb.DISK_SIZE)
    parts = []
    for i, t in enumerate(TYPES):
        parts.append(bootdisk.Part(t, tb.PART_STARTS[i], tb.PART_SIZE, 0x80 if i == 0 else 0))
        tb.write_at(img, tb.PART_STARTS[i] * 512, e2eutil.marker_sector(tb.MARKERS[i]))
    tb.write_at(img, 0, bootdisk.build_mbr(parts, tb.GEOMETRY))
    return img


def program(directory, img, *words):
    command = "%s --disk=%s --floppy=%s %s 2>>%s" % (
        shlex.quote(VARNO), shlex.quote(img), shlex.quote(os.path.join(directory, "A")),
        " ".join(shlex.quote(w) for w in words), shlex.quote(os.path.join(directory, "err")))
    return Session(command, cwd=directory)


def preview(directory, img, env=None):
    out = os.path.join(directory, "preview.out")
    command = "%s --preview --disk=%s >%s 2>>%s" % (
        shlex.quote(VARNO), shlex.quote(img), shlex.quote(out),
        shlex.quote(os.path.join(directory, "err")))
    return Session(command, cwd=directory, env=env), out


def listing(img, env=None):
    r = subprocess.run([VARNO, "--list", "--json", "--disk=" + img], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, env=dict(os.environ, **(env or {})))
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)["boot_check"]


class Preview(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varno-preview-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.mkdir(os.path.join(self.dir, "A"))
        self.img = plain_disk(self.dir)
        with program(self.dir, self.img, "/FASTINST") as s:
            self.assertEqual(s.exit_status(), 0, s.screen())

    def read_out(self, out):
        with open(out) as f:
            return f.read()

    def test_the_menu_and_a_choice_name_entry_and_lba(self):
        before = digest(self.img)
        s, out = preview(self.dir, self.img)
        with s:
            s.wait_for("Autostart beginnt in")
            for name in tb.NAMES:
                self.assertIn(name, s.screen())
            s.key("2")
            s.key("Enter")
            self.assertEqual(s.exit_status(), 0, s.screen())
        text = self.read_out(out)
        self.assertIn('Entry 2 would start: "Zweite Partition", type 07h', text)
        self.assertIn("LBA %d" % tb.PART_STARTS[1], text)
        self.assertIn("  2  active   type 07h", text)
        self.assertIn("  1  inactive type 06h", text)
        self.assertEqual(digest(self.img), before, "the preview wrote to the disk")

        # Ctrl+C ends it with 130, nothing printed on stdout.
        s, out = preview(self.dir, self.img)
        with s:
            s.wait_for("Autostart beginnt in")
            s.key("C-c")
            self.assertEqual(s.exit_status(), 130)
        self.assertEqual(self.read_out(out), "")
        self.assertEqual(digest(self.img), before)

    def test_the_restart_key_boots_again_and_the_floppy_key_says_so(self):
        before = digest(self.img)
        s, out = preview(self.dir, self.img)
        with s:
            s.wait_for("in\u25907\u258c", timeout=8)    # the countdown runs in real time
            s.key("r")                                  # the menu's restart: from the BIOS
            s.wait_for("in\u25909\u258c", timeout=8)
            s.key("Escape")                             # the countdown stops
            s.wait_for("Autostart beginnt in", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0, s.screen())
        self.assertIn("A floppy would be started", self.read_out(out))
        self.assertEqual(digest(self.img), before)

    def add_user(self, name, password):
        """A user made with the program's user management; login mode on."""
        with program(self.dir, self.img) as s:
            s.wait_for("Statusbericht")
            s.key("k")
            s.wait_for("Partitionsnamen")
            s.key("m")
            s.add_administrator(name, password)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(listing(self.img)["reaches"], "login")

    def start_entry_4(self, s, out):
        """From the menu after a login: F4, and the preview names entry 4."""
        s.wait_for(tb.NAMES[3])
        s.key("F4")
        self.assertEqual(s.exit_status(), 0, s.screen())
        text = self.read_out(out)
        self.assertIn('Entry 4 would start: "Vierte Partition", type 83h', text)
        self.assertIn("LBA %d" % tb.PART_STARTS[3], text)

    def test_a_login_disk_takes_the_right_password_only(self):
        self.add_user("Chef", "Geheim")
        before = digest(self.img)

        s, out = preview(self.dir, self.img)
        with s:
            s.wait_for("Passwort:")
            s.type("Chef")
            s.key("Enter")
            s.type("falsch")
            s.key("Enter")
            s.wait_for("Ihr Anwendername bzw. das Passwort ist")
            s.key("Enter")
            s.wait_for("Ihr Anwendername bzw. das Passwort ist", gone=True)
            s.wait_for("Passwort:")
            s.type("Chef")
            s.key("Enter")
            s.type("Geheim")
            s.key("Enter")
            self.start_entry_4(s, out)
        self.assertEqual(digest(self.img), before, "the preview wrote to the disk")

    @unittest.skipIf(e2eutil.LAYOUT is None, "layout.inc not given")
    def test_umlauts_and_altgr_characters_through_the_german_keyboard(self):
        # The keys a German keyboard gives them, through the boot track's
        # own driver: umlauts, and "@" and "\\" with AltGr.
        self.add_user("Jürgen", "äöü1")
        with open(self.img, "r+b") as f:
            f.seek(bootdisk.OPTION_BYTE)
            option = f.read(1)[0]
            f.seek(bootdisk.OPTION_BYTE)
            f.write(bytes([option | e2eutil.LAYOUT["kOptGermanKeyboard"]]))
        before = digest(self.img)
        s, out = preview(self.dir, self.img)
        with s:
            s.wait_for("Passwort:")
            s.type("J@\\")                   # seen in the name field as typed
            s.wait_for("J@\\")
            s.key("BSpace", "BSpace", "BSpace")
            s.type("Jürgen")
            s.key("Enter")
            s.type("äöü1")
            s.key("Enter")
            self.start_entry_4(s, out)
        self.assertEqual(digest(self.img), before, "the preview wrote to the disk")


class BootCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varno-check-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.mkdir(os.path.join(self.dir, "A"))
        self.img = plain_disk(self.dir)

    def test_good_damaged_and_missing_tracks(self):
        none = listing(self.img)
        self.assertEqual((none["reaches"], none["reason"]),
                         ("nothing", "the boot manager is not installed"))
        with program(self.dir, self.img, "/FASTINST") as s:
            self.assertEqual(s.exit_status(), 0)
        good = listing(self.img)
        self.assertEqual((good["available"], good["reaches"], good["reason"]),
                         (True, "menu", None))
        self.assertGreater(good["instructions"], 1000)
        text = subprocess.run([VARNO, "--list", "--disk=" + self.img], stdout=subprocess.PIPE,
                              text=True, check=True).stdout
        self.assertIn("Boot check: reaches the menu", text)

        # Sectors 11-17 (the main image) random: reported, not hidden.
        rng = random.Random(17)
        for _ in range(4):
            tb.write_at(self.img, 10 * 512, bytes(rng.randrange(256) for _ in range(7 * 512)))
            damaged = listing(self.img)
            self.assertEqual(damaged["reaches"], "nothing", damaged)
            self.assertTrue(damaged["reason"], damaged)

    def test_without_the_emulator_library(self):
        with program(self.dir, self.img, "/FASTINST") as s:
            self.assertEqual(s.exit_status(), 0)
        gone = {"VARNO_UNICORN": os.path.join(self.dir, "no-such-libunicorn.so.2")}
        check = listing(self.img, gone)
        self.assertEqual((check["available"], check["reaches"]), (False, None))
        self.assertIn("cannot be loaded", check["reason"])
        r = subprocess.run([VARNO, "--preview", "--disk=" + self.img], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=dict(os.environ, **gone))
        self.assertEqual(r.returncode, 1)
        self.assertIn("--preview is not available", r.stderr)
        self.assertEqual(r.stdout, "")


def main():
    if not shutil.which("tmux"):
        print("tmux not found: skipped")
        sys.exit(77)
    unittest.main()


if __name__ == "__main__":
    main()
