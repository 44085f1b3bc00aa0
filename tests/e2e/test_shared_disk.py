#!/usr/bin/env python3
"""A disk shared with another writer, through the running program in tmux:
what the other program writes is never written over.

- A loop device and the image behind it (root only): the program on one
  name, sfdisk writing through the other; the program's next write sees
  the change (its box), and sfdisk's partition stays. A second program on
  the other name is locked out, both ways.
- The configuration and the user management: another program puts its own
  boot code into sector 1 while the dialog is open; OK then writes
  nothing, and the other program's sector stays.

usage: test_shared_disk.py VARNO_BINARY [unittest args]
"""

import os
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2eutil import loop_device, make_image, sfdisk_dump  # noqa: E402
from tmuxharness import Session  # noqa: E402

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))
MIB = 1 << 20
CHANGED = "von einem anderen Programm"  # the changed-disk box
ONE = "label: dos\nstart=2048, size=8192, type=83\n"
TWO = ONE + "start=10240, size=8192, type=7\n"


def no_terminal(*args):
    """The program without a terminal, as a script runs it (English messages)."""
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="", LANGUAGE="")
    return subprocess.run(["setsid", "-w", VARNO, *args], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, env=env, timeout=60)


def sfdisk(target, script, *options):
    return subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", *options, target],
                          input=script, capture_output=True, text=True)


def read_sector1(path):
    with open(path, "rb") as f:
        return f.read(512)


class SharedCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.floppy = os.path.join(self.dir, "A")
        os.mkdir(self.floppy)

    def tearDown(self):
        self.tmp.cleanup()

    def start(self, disk):
        command = "%s --disk=%s --floppy=%s 2>%s" % (
            shlex.quote(VARNO), shlex.quote(disk), shlex.quote(self.floppy),
            shlex.quote(os.path.join(self.dir, "stderr.txt")))
        return Session(command, cwd=self.dir)

    def leave(self, s):
        self.assertEqual(s.leave(), 0)


class LoopDeviceAndImage(SharedCase):

    def test_a_change_through_the_other_name_is_seen_before_the_next_write(self):
        for mine, theirs in (("loop", "image"), ("image", "loop")):
            with self.subTest(program_on=mine, sfdisk_on=theirs):
                img = os.path.join(self.dir, "disk-%s.img" % mine)
                make_image(img, 64 * MIB, ONE)
                with loop_device(self, img) as loop:
                    names = {"loop": loop, "image": img}
                    with self.start(names[mine]) as s:
                        s.past_info_pages()
                        time.sleep(0.3)
                        # The window has read the disk; now the other program.
                        r = sfdisk(names[theirs], TWO)
                        self.assertEqual(r.returncode, 0, r.stderr)
                        s.key("p", "Down", "Down")  # the list: partition 1, behind the free area
                        s.key("s")               # Start festl.: writes sector 1
                        s.wait_for(CHANGED)
                        s.key("Enter")
                        s.wait_for(CHANGED, gone=True)
                        self.leave(s)
                    table = sfdisk_dump(img)
                    self.assertEqual(sorted(table), [1, 2], table)
                    self.assertFalse(table[1][3], "partition 1 was not made active")

    def test_a_second_program_on_the_other_name_is_locked_out(self):
        img = os.path.join(self.dir, "disk.img")
        make_image(img, 64 * MIB, ONE)
        with loop_device(self, img) as loop:
            for mine, other in ((loop, img), (img, loop)):
                with self.subTest(program_on=mine):
                    before = read_sector1(img)
                    with self.start(mine) as s:
                        s.past_info_pages()
                        r = no_terminal("--disk=" + other, "/FASTINST")
                        self.assertEqual(r.returncode, 1, r.stderr)
                        self.assertIn("is locked by another program", r.stderr)
                        r = no_terminal("--disk=" + other, "--list")
                        self.assertEqual(r.returncode, 1, "a reader waits for no writer")
                        # sfdisk, asked to lock, finds the lock too.
                        r = sfdisk(other, TWO, "--lock=nonblock")
                        self.assertNotEqual(r.returncode, 0)
                        self.assertIn("locked", r.stderr)
                        self.leave(s)
                    self.assertEqual(read_sector1(img), before)


class DialogOpenWhileAnotherProgramWrites(SharedCase):

    def installed_disk(self):
        img = os.path.join(self.dir, "disk.img")
        make_image(img, 64 * MIB, ONE.replace("type=83", "type=83, bootable"))
        r = no_terminal("--disk=" + img, "/FASTINST")
        self.assertEqual(r.returncode, 0, r.stderr)
        return img

    def foreign_code(self, img):
        """Another program's boot code over the same table, written now."""
        with open(img, "r+b") as f:
            f.write(bytes((0x90 + i % 7) for i in range(0x1BE)))
            f.flush()
            os.fsync(f.fileno())
        return read_sector1(img)

    def test_ok_writes_nothing_over_the_other_programs_sector(self):
        for dialog in ("configuration", "user management"):
            with self.subTest(dialog=dialog):
                img = self.installed_disk()
                with self.start(img) as s:
                    s.wait_for("Statusbericht")
                    time.sleep(0.3)
                    s.key("k")
                    s.wait_for("Partitionsnamen")
                    if dialog == "user management":
                        s.key("m")                   # &Mehrere Anwender MIT Login
                        s.key("v")                   # Benutzer-&Verwaltung öffnen
                        s.wait_for("Benutzerverwaltung für Starts MIT Login")
                        s.key("Tab")                 # from the list to the name box
                        s.type("Anna")
                        s.key("Tab", "Tab")          # past the password to Admin-Rechte
                    else:
                        s.key("b")                   # &Beep beim BM-Start
                    theirs = self.foreign_code(img)
                    s.key("o")
                    s.wait_for(CHANGED)
                    s.key("Enter")
                    s.wait_for(CHANGED, gone=True)
                    if dialog == "user management":  # back in the configuration
                        s.wait_for("Partitionsnamen")
                        s.key("a")                   # &Abbruch
                    s.wait_for("Partitionsnamen", gone=True)
                    self.leave(s)
                self.assertEqual(read_sector1(img), theirs)
                os.unlink(img)


if __name__ == "__main__":
    unittest.main()
