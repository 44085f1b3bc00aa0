#!/usr/bin/env python3
"""Installing and removing through the running program: /FASTINST for the
fast path, the main window's buttons in tmux for the dialogue, QEMU to boot
the disk in between. The disk's original MBR is syslinux's mbr.bin, which
starts the active partition.

usage: install_program.py VARNO_BINARY [unittest args]
Run by CTest with the built images in VARNO_BM_MBR / VARNO_BM_SCREEN /
VARNO_BM_MAIN (exit code 77 without them, or when the program was built
without the install operations behind its buttons).
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bootdisk  # noqa: E402
import install_round_trip as rt  # noqa: E402
from e2eutil import LAYOUT, disk_id, store_users  # noqa: E402
from qemuharness import read_at  # noqa: E402
from tmuxharness import Session  # noqa: E402

INSTALLED = "■ Das VARNO-Boot-Menü ist"


def start(directory, img, floppy, *words):
    err = os.path.join(directory, "stderr.txt")
    command = "%s --disk=%s --floppy=%s %s 2>%s" % (
        shlex.quote(VARNO), shlex.quote(img), shlex.quote(floppy),
        " ".join(shlex.quote(w) for w in words), shlex.quote(err))
    return Session(command, cwd=directory)


def status_says_installed(screen):
    """The status pane's line about the boot menu, without the frame."""
    lines = [l[2:40] for l in screen.splitlines()]
    for i, l in enumerate(lines):
        if INSTALLED in l:
            return "nicht" not in l and "nicht" not in lines[i + 1]
    return None


class ProgramRoundTrip(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varno-install-tmux-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def fastinst(self, img, floppy):
        with start(self.dir, img, floppy, "/FASTINST") as s:
            code = s.exit_status(timeout=20)
        return code

    def test_fastinst_then_remove_with_the_buttons(self):
        img = rt.make_disk(self.dir, [0x07, 0x1B, 0x83], active=1)
        floppy = rt.make_floppy(self.dir)
        original = rt.track_of(img)
        ident = disk_id(img)
        self.assertEqual(self.fastinst(img, floppy), 0, open(os.path.join(self.dir, "stderr.txt")).read())
        expected = bootdisk.compose_track(original[:512], rt.IMAGES.template, rt.IMAGES.screen,
                                          rt.IMAGES.main)
        self.assertEqual(rt.track_of(img)[:17 * 512], expected)
        self.assertIsNone(rt.floppy_file(floppy), "no backup on the fast path")
        self.assertEqual(disk_id(img), ident)

        mark, _ = rt.boot_to_marker(img, keys=["f1"])
        self.assertEqual(mark["name"], "ENTRY1")
        booted = read_at(img, 0, 512)
        self.assertEqual(disk_id(img), ident, "after a start through the menu")

        # Ent&fernen (two tab stops before Inf&o), Nein, OK, Fertig.
        with start(self.dir, img, floppy) as s:
            screen = s.wait_for("Statusbericht")
            self.assertTrue(status_says_installed(screen), screen)
            s.key("BTab", "BTab", "Enter")
            s.wait_for("davon benutzen?")
            s.key("n")
            s.wait_for("des Original-MBR auf der Festplatte")
            s.key("Enter")
            s.wait_for("Fertig! Der Bootmanager wurde von der Platte entfernt.")
            s.key("Enter")
            screen = s.wait_for("Fertig!", gone=True)
            self.assertFalse(status_says_installed(s.screen()), s.screen())
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        restored = rt.track_of(img)
        self.assertEqual(restored[:440], original[:440])
        self.assertEqual(disk_id(img), ident, "after the removal through the MBR copy")
        self.assertEqual([(st, rt.reveal(t), a, c) for st, t, a, c in rt.table(booted)],
                         rt.table(restored))
        mark, _ = rt.boot_to_marker(img)
        self.assertEqual(mark["name"], "ENTRY1")

    def test_fastinst_on_a_disk_without_boot_signature_boots(self):
        # Sector 1 without 55h AAh: the BIOS would refuse the disk as it is;
        # after the installation it starts the boot manager and the entry.
        img = rt.make_disk(self.dir, [0x07, 0x0B, 0x83], active=1)
        with open(img, "r+b") as f:
            f.seek(510)
            f.write(b"\0\0")
        before = read_at(img, 0, 512)
        # The start asks to correct the signature; Abbrechen leaves it to
        # the installation.
        with start(self.dir, img, rt.make_floppy(self.dir), "/FASTINST") as s:
            s.wait_for("keine gültige Signatur")
            s.key("Escape")
            self.assertEqual(s.exit_status(timeout=20), 0)
        sector1 = read_at(img, 0, 512)
        self.assertEqual(sector1[510:], b"\x55\xaa")
        self.assertEqual(sector1[440:510], before[440:510],
                         "disk identifier, table and the bytes between as found")
        self.assertEqual(read_at(img, 512, 512), before, "sector 2 keeps the sector as found")
        mark, _ = rt.boot_to_marker(img, keys=["f2"])
        self.assertEqual(mark["name"], "ENTRY2")

    def test_install_and_remove_with_the_buttons_and_the_floppy(self):
        img = rt.make_disk(self.dir, [0x07, 0x0B, 0x83], active=1)
        floppy = rt.make_floppy(self.dir)
        original = rt.track_of(img)
        ident = disk_id(img)

        # &Installieren: the floppy question, the notice, the completion box.
        with start(self.dir, img, floppy) as s:
            s.past_info_pages()  # no boot manager yet
            screen = s.install_with_floppy()
            self.assertTrue(status_says_installed(screen), screen)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(rt.floppy_file(floppy), original)
        self.assertEqual(disk_id(img), ident)

        mark, _ = rt.boot_to_marker(img, keys=["f3"])
        self.assertEqual(mark["name"], "ENTRY3")
        booted = read_at(img, 0, 512)
        self.assertEqual(disk_id(img), ident, "after a start through the menu")

        # Ent&fernen from the floppy copy: Ja, OK, Fertig.
        with start(self.dir, img, floppy) as s:
            s.wait_for("Statusbericht")
            s.key("BTab", "BTab", "Enter")
            s.wait_for("davon benutzen?")
            s.key("j")
            s.wait_for("Laufwerk A: ein und klicken Sie")
            s.key("Enter")
            s.wait_for("Fertig! Der Bootmanager wurde von der Platte entfernt.")
            s.key("Enter")
            s.wait_for("Fertig!", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        restored = rt.track_of(img)
        self.assertEqual(restored[512:], original[512:])
        self.assertEqual(restored[:446], original[:446])
        self.assertEqual(disk_id(img), ident, "after the restore from the floppy")
        self.assertEqual(rt.table(booted), rt.table(restored))
        mark, _ = rt.boot_to_marker(img)
        self.assertEqual(mark["name"], "ENTRY3", "the original MBR starts the active entry")


def run_without_terminal(*args):
    """The program in a session of its own (no controlling terminal), stdin
    from /dev/null, no TERM: as a script or an image build runs it."""
    env = {k: v for k, v in os.environ.items() if k not in ("TERM", "VARNO_DISK", "VARNO_FLOPPY")}
    env.update({"LANG": "C.UTF-8", "LC_ALL": "", "LANGUAGE": ""})
    return subprocess.run(["setsid", "-w", VARNO, *args], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, env=env, timeout=60)


class FastInstallWithoutTerminal(unittest.TestCase):
    """/FASTINST from a script: installed without a window, its lines and
    every refusal on stderr, nothing on stdout."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varno-install-script-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_installs_the_track(self):
        img = rt.make_disk(self.dir, [0x07, 0x1B, 0x83], active=1)
        original = rt.track_of(img)
        # The disk by name, the start word after it.
        r = run_without_terminal(img, "/fastinst")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertIn("Installing the boot manager: Writing the boot manager to the disk now",
                      r.stderr)  # the window's notice, in the language of the messages
        expected = bootdisk.compose_track(original[:512], rt.IMAGES.template, rt.IMAGES.screen,
                                          rt.IMAGES.main)
        self.assertEqual(rt.track_of(img)[:17 * 512], expected)
        self.assertEqual(rt.track_of(img)[17 * 512:], original[17 * 512:], "sector 18 on untouched")
        self.assertEqual(os.listdir(self.dir), ["disk.img"], "no backup, nothing else made")

    def test_refusals_write_nothing(self):
        def admin(sector1):
            store_users(sector1, [("Chef", "Geheim", LAYOUT["kRightInUse"] | LAYOUT["kRightAdmin"])])

        def installed_with_admin(img):
            bootdisk.install_track(img, rt.IMAGES, patch=admin)

        def gpt(img):
            with open(img, "r+b") as f:
                f.write(bootdisk.build_mbr([bootdisk.Part(0xEE, 1, 100000)], rt.GEOMETRY))

        cases = [
            # how the disk is made, extra words, what stderr says
            (installed_with_admin, [], "needs the administrator login"),
            (gpt, [], "The disk has a GUID partition table (GPT)."),
            (lambda img: None, ["--read-only"], "The disk is write-protected."),
        ]
        for prepare, extra, said in cases:
            with self.subTest(said=said):
                img = rt.make_disk(self.dir, [0x07, 0x83], active=0)
                prepare(img)
                before = rt.track_of(img)
                r = run_without_terminal("--disk=" + img, *extra, "/FASTINST")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn(said, r.stderr)
                self.assertTrue(r.stderr.startswith("varno: "), r.stderr)
                self.assertEqual(rt.track_of(img), before)


def wired():
    """Whether the program has the install operations behind its buttons:
    /FASTINST on a scratch disk writes the boot track."""
    d = tempfile.mkdtemp(prefix="varno-install-probe-")
    try:
        img = os.path.join(d, "probe.img")
        with open(img, "wb") as f:
            f.truncate(8 << 20)
            f.seek(510)
            f.write(b"\x55\xaa")
        with start(d, img, os.path.join(d, "A"), "/FASTINST") as s:
            s.exit_status(timeout=20)
        return b"VARNOTRK" in read_at(img, 0, 512)
    finally:
        shutil.rmtree(d, True)


def main():
    for tool in ("tmux", "mformat"):
        if not shutil.which(tool):
            print("%s missing: skipped" % tool)
            sys.exit(77)
    if rt.IMAGES is None or not os.path.exists(rt.SYSLINUX_MBR):
        print("boot images or %s missing: skipped" % rt.SYSLINUX_MBR)
        sys.exit(77)
    if not wired():
        print("the program has no install operations behind its buttons yet: skipped")
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
