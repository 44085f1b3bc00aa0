#!/usr/bin/env python3
"""The disk a running system uses: a loop device whose first partition holds
a mounted file system, changed through the real program in tmux. The boot
manager is installed and configured beside the mount, the other entries are
deleted and made, the kernel's view (lsblk) follows each change at once, and
every change to the mounted partition's entry is refused with a box that
names the mount point. /FASTINST installs beside the mount as well; a disk
mounted as a whole is refused; a partition the kernel will not let go is
said in a box.

Needs root (loop devices, mount). Where the kernel makes no partitions of a
loop device by itself, they are added with partx (BLKPG) and their device
nodes made here.

usage: test_in_use.py VARNO_BINARY [unittest args]
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2eutil  # noqa: E402
from tmuxharness import Session  # noqa: E402

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))
MIB = 1 << 20
P1 = (63, 40 * 2048)             # start, sectors: ext2, mounted
P2 = (63 + 40 * 2048, 30 * 2048)  # NTFS type, not mounted


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=60, **kw)


def kernel_view(loop):
    """{partition number: (start, sectors, mount point)} as lsblk reads the kernel."""
    out = run("lsblk", "-J", "-b", "-o", "NAME,START,SIZE,MOUNTPOINT", loop, check=True).stdout
    base = os.path.basename(loop)
    view = {}
    for child in json.loads(out)["blockdevices"][0].get("children", []):
        number = int(child["name"][len(base) + 1:])
        view[number] = (int(child["start"]), int(child["size"]) // 512, child["mountpoint"])
    return view


class InUseTest(unittest.TestCase):
    def setUp(self):
        for tool in ("partx", "lsblk", "mkfs.ext2", "mount"):
            if run("sh", "-c", "command -v " + tool).returncode != 0:
                self.skipTest(tool + " missing")
        self.tmp = tempfile.TemporaryDirectory(prefix="in-use-")
        self.addCleanup(self.tmp.cleanup)  # the last: after the unmount and the detach
        self.dir = self.tmp.name
        self.image = os.path.join(self.dir, "disk.img")
        e2eutil.make_image(self.image, 128 * MIB,
                           "label: dos\nstart=%d, size=%d, type=83\nstart=%d, size=%d, type=7\n"
                           % (P1 + P2))
        self.ident = e2eutil.disk_id(self.image)
        self.mnt = os.path.join(self.dir, "mnt")
        os.mkdir(self.mnt)

    def attach(self):
        """The loop device with its partitions in the kernel and p1 mounted;
        detached again when the test ends."""
        cm = e2eutil.loop_device(self, self.image)
        loop = cm.__enter__()
        self.addCleanup(cm.__exit__, None, None, None)
        run("partx", "--add", loop)
        self.addCleanup(run, "partx", "--delete", loop)
        for n in (1, 2):
            node = os.path.join(self.dir, "p%d" % n)
            if not e2eutil.partition_node(loop, n, node):
                self.skipTest("the kernel keeps no partition of a loop device here")
        run("mkfs.ext2", "-q", os.path.join(self.dir, "p1"), check=True)
        r = run("mount", os.path.join(self.dir, "p1"), self.mnt)
        if r.returncode != 0:
            self.skipTest("mount: " + r.stderr.strip())
        self.addCleanup(run, "umount", self.mnt)
        return loop

    def start(self, loop):
        self.err = os.path.join(self.dir, "stderr.txt")
        command = "%s --disk=%s --floppy=%s 2>%s" % (
            shlex.quote(VARNO), shlex.quote(loop), shlex.quote(self.dir), shlex.quote(self.err))
        return Session(command, cwd=self.dir, env={"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"})

    def select_row(self, s, row):
        s.key("p", "Down", "Up", *["Down"] * row)

    def refused(self, s, key):
        s.key(key)
        screen = s.wait_for("eingehängt unter:")
        self.assertIn(self.mnt, screen)
        self.assertNotIn("Sind Sie sicher", screen)
        s.key("Enter")
        s.wait_for("eingehängt unter:", gone=True)

    def test_beside_a_mounted_partition(self):
        loop = self.attach()
        with self.start(loop) as s:
            s.past_info_pages()
            # The mounted one: Löschen and Ab are refused, the table stays.
            before = e2eutil.sfdisk_dump(loop)
            for key in ("l", "a"):
                self.select_row(s, 0)
                self.refused(s, key)
            self.assertEqual(e2eutil.sfdisk_dump(loop), before)

            # Partition 2 goes, and the kernel lets it go at once.
            self.select_row(s, 1)
            s.key("l")
            s.wait_for("Sind Sie sicher, daß Sie die ausgewählte")
            s.key("j")
            s.wait_for("└>1 von 4 möglichen Partitionen ist")
            self.assertEqual(kernel_view(loop), {1: (P1[0], P1[1], self.mnt)})

            # A new one of 10 MB in the free area behind it: slot 2 again.
            self.select_row(s, 1)
            s.key("n")
            s.wait_for("Wieviele MByte soll die neue")
            s.type("10")
            s.key("Enter")
            s.wait_for("└>2 von 4 möglichen Partitionen sind")
            new = e2eutil.sfdisk_dump(loop)[2]
            self.assertEqual(kernel_view(loop), {1: (P1[0], P1[1], self.mnt),
                                                 2: (new[0], new[1], None)})

            # The boot manager beside the mount: installed, then configured.
            s.install_with_floppy()
            s.key("k")
            s.wait_for("Partitionsnamen")
            s.key("u")  # A&utom. Auswahl: off
            s.key("o")
            s.wait_for("Partitionsnamen", gone=True)

            # The kernel took every table, so no restart is offered.
            self.assertEqual(s.leave_without_active(restart_offered=False), 0)
        with open(self.err) as f:
            self.assertEqual(f.read(), "")
        sector1 = e2eutil.track(loop, 1)
        self.assertIn(b"VARNOTRK_V1.6.0", sector1)
        self.assertEqual(sector1[e2eutil.LAYOUT["kMbrOptionByte"]], 0x00)
        self.assertEqual(e2eutil.disk_id(loop), self.ident)
        self.assertEqual(kernel_view(loop)[1], (P1[0], P1[1], self.mnt))

        # /FASTINST from a script installs beside the mount too.
        r = run("setsid", "-w", VARNO, "--disk=" + loop, "/FASTINST", stdin=subprocess.DEVNULL,
                env={k: v for k, v in os.environ.items() if k != "TERM"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(e2eutil.track(loop, 1)[e2eutil.LAYOUT["kMbrOptionByte"]], 0x04)
        self.assertEqual(e2eutil.disk_id(loop), self.ident)

    def test_a_partition_the_kernel_keeps_is_said(self):
        # Partition 2 open in another program (not mounted): its entry may
        # go, but the kernel keeps the partition; a box says so, and stderr
        # at the end.
        loop = self.attach()
        held = os.open(os.path.join(self.dir, "p2"), os.O_RDONLY)
        self.addCleanup(os.close, held)
        with self.start(loop) as s:
            s.past_info_pages()
            self.select_row(s, 1)
            s.key("l")
            s.wait_for("Sind Sie sicher, daß Sie die ausgewählte")
            s.key("j")
            screen = s.wait_for("nicht ganz übernommen")
            self.assertIn("Partition 2 nicht entfernt (sie ist in Gebrauch)", screen)
            s.key("Enter")
            s.wait_for("nicht ganz übernommen", gone=True)
            self.assertEqual(s.leave_without_active(restart_offered=True), 0)
        with open(self.err) as f:
            self.assertIn("Partition 2", f.read())
        self.assertEqual(sorted(e2eutil.sfdisk_dump(loop)), [1])
        self.assertEqual(sorted(kernel_view(loop)), [1, 2])

    def test_a_disk_mounted_as_a_whole_is_refused(self):
        with open(self.image, "r+b") as f:
            f.truncate(0)
            f.truncate(32 * MIB)
        run("mkfs.ext2", "-q", "-F", self.image, check=True)
        with e2eutil.loop_device(self, self.image) as loop:
            r = run("mount", loop, self.mnt)
            if r.returncode != 0:
                self.skipTest("mount: " + r.stderr.strip())
            try:
                r = run(VARNO, "--disk=" + loop, "/FASTINST", stdin=subprocess.DEVNULL,
                        env={**os.environ, "LANG": "C.UTF-8", "LC_ALL": ""})
            finally:
                run("umount", self.mnt)
        self.assertEqual(r.returncode, 1)
        self.assertIn("is in use (mounted at ", r.stderr)
        self.assertIn(self.mnt, r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
