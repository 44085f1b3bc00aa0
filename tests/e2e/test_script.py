#!/usr/bin/env python3
"""varno --dump and --apply on images made in the test: a dump applied to its
own disk writes nothing, applied to another disk with the same table gives
the same boot manager; a script that is wrong, or that the disk cannot take,
is refused naming its line with nothing written; the administrator's login
comes before any write; and an empty image provisioned from one script, with
no terminal, boots in QEMU to the login of its users.

usage: test_script.py VARNO_BINARY [unittest args]
The QEMU test needs the built images (VARNO_BM_MBR / _SCREEN / _MAIN); it is
skipped without them.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))
os.environ["VARNO_BIN"] = VARNO  # for the modules below, which take it from there

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2eutil  # noqa: E402
import test_bootmgr as tb  # noqa: E402
import test_cli  # noqa: E402
import test_in_use  # noqa: E402
from ptyharness import PtyProgram, plain_env  # noqa: E402
from qemuharness import QemuVm, write_at  # noqa: E402

MiB = 1 << 20


def varno(*args, script=None, passwords=None, lang="C.UTF-8"):
    """The program without a terminal (a session of its own, stdin the script
    or nothing); passwords, when given, are its lines on descriptor 3."""
    env = dict(os.environ, LANG=lang, LC_ALL="", LANGUAGE="")
    env.pop("VARNO_DISK", None)
    fds, extra = (), []
    if passwords is not None:
        r, w = os.pipe()
        os.write(w, "".join(p + "\n" for p in passwords).encode())
        os.close(w)
        if r != 3:
            os.dup2(r, 3)
            os.close(r)
        fds, extra = (3,), ["--password-fd=3"]
    try:
        return subprocess.run([VARNO, *args, *extra], input=script, text=True,
                              capture_output=True, env=env, pass_fds=fds,
                              start_new_session=True, timeout=60,
                              stdin=None if script is not None else subprocess.DEVNULL)
    finally:
        if fds:
            os.close(3)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def fingerprint(path):
    """The first MiB (all a script can touch but the new partitions' first
    sectors) and the modification time."""
    with open(path, "rb") as f:
        return hashlib.sha256(f.read(MiB)).hexdigest(), os.stat(path).st_mtime_ns


def listing(path):
    r = varno("--list", "--json", path)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def geometry(path):
    g = listing(path)["geometry"]
    return g["heads"] * g["sectors_per_track"], g["sectors_per_track"]


# A boot manager with everything set that a script can set.
SETTINGS = """boot-manager: installed
menu1: "DOS \\"6\\" \\\\ Ä"
menu2: Linux Mint
beep: yes
extra-infos: yes
countdown: 4
mode: multi-user
hide-other-primaries: yes
user: "chef" administrator=yes password=yes
user: anna entries=1,3 floppy=no password=yes
user: gast entries=2 floppy=yes password=no
"""
# Their lines on descriptor 3, with the login first where the disk asks for it.
PASSWORDS = ["Geheim", "ab12", ""]
LOGIN = ["chef", "Geheim"]


class ScriptCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varno-script-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def image(self, name, size, table="label: dos\n"):
        path = os.path.join(self.dir, name)
        if table is None:
            with open(path, "wb") as f:
                f.truncate(size)
        else:
            e2eutil.make_image(path, size, table)
        return path

    def provisioned(self, name, size=64 * MiB, second=30):
        """An image with two entries on whole cylinders (20, then `second`)
        and SETTINGS, made by --apply itself."""
        path = self.image(name, size, None)
        cylinder, track = geometry(path)
        script = ("label: dos\nslot1 : start=%d, size=%d, type=6, bootable\n"
                  "slot2 : start=%d, size=%d, type=83\n"
                  % (track, 20 * cylinder - track, 20 * cylinder, second * cylinder)) + SETTINGS
        r = varno("--apply=-", path, script=script, passwords=PASSWORDS)
        self.assertEqual(r.returncode, 0, r.stderr)
        return path

    def assert_refused(self, path, script, code, line, fragment, passwords=None):
        before = digest(path)
        r = varno("--apply=-", path, script=script, passwords=passwords)
        self.assertEqual(r.returncode, code, r.stderr)
        self.assertEqual(r.stdout, "")
        if line is not None:
            self.assertIn("<stdin>:%d: " % line, r.stderr)
        self.assertIn(fragment, r.stderr)
        self.assertEqual(digest(path), before, "nothing may be written")


class RoundTripTest(ScriptCase):
    def test_every_test_image_writes_nothing(self):
        images = {name: self.image(name, size, table)
                  for name, (size, table) in test_cli.ListingTest.SCRIPTS.items()}
        images["no table at all"] = self.image("zero.img", 16 * MiB, None)
        images["gpt"] = self.image("gpt.img", 16 * MiB, "label: gpt\nstart=2048, type=L\n")
        fat = self.image("fat.img", 16 * MiB, None)
        subprocess.run([tb.mkfs_fat(), fat], check=True, capture_output=True)
        images["a file system"] = fat
        images["provisioned"] = self.provisioned("provisioned.img")
        installed = self.image("installed.img", 64 * MiB, "label: dos\nstart=2048, type=83\n")
        self.assertEqual(varno(installed, "/FASTINST").returncode, 0)
        images["installed by /FASTINST"] = installed
        older = self.image("older.img", 64 * MiB, "label: dos\n")
        self.assertEqual(varno(older, "/FASTINST").returncode, 0)
        write_at(older, 0x0B, b"_V1.5.0")
        images["another version"] = older
        for name, path in images.items():
            with self.subTest(image=name):
                before = fingerprint(path)
                dump = varno("--dump", path)
                self.assertEqual(dump.returncode, 0, dump.stderr)
                self.assertEqual(dump.stderr, "")
                self.assertNotIn("Geheim", dump.stdout)
                for args in (["--no-act"], []):
                    r = varno("--apply=-", path, *args, script=dump.stdout)
                    self.assertEqual((r.returncode, r.stdout, r.stderr),
                                     (0, "Nothing to change.\n", ""), dump.stdout)
                self.assertEqual(fingerprint(path), before)

    def test_the_dump_says_the_table_and_the_boot_manager(self):
        path = self.image("ext.img", 256 * MiB,
                          test_cli.ListingTest.SCRIPTS["extended with two logical drives"][1])
        dump = varno("--dump", path).stdout
        # The entries as sfdisk reads them, in slot order; the logical
        # drives as comments.
        table = e2eutil.sfdisk_dump(path)
        for n, (start, size, kind, bootable) in table.items():
            line = "start=%12d, size=%12d, type=%x%s" % (start, size, kind,
                                                        ", bootable" if bootable else "")
            self.assertIn(("slot%d : " if n <= 4 else "# logical %d : ") % n + line, dump)
        self.assertIn("slot4 : empty\n", dump)
        self.assertIn("boot-manager: none\n", dump)
        provisioned = varno("--dump", self.provisioned("p.img")).stdout
        for line in ['menu1: "DOS \\"6\\" \\\\ Ä"', 'menu2: "Linux Mint"', 'menu3: "Dritte Partition"',
                     "beep: yes", "key-click: no", "auto-select: yes", "german-keyboard: no",
                     "countdown: 4", "mode: multi-user", "hide-other-primaries: yes",
                     'user: "chef" entries=1,2,3,4 floppy=yes administrator=yes password=yes',
                     'user: "anna" entries=1,3 floppy=no administrator=no password=yes',
                     'user: "gast" entries=2 floppy=yes administrator=no password=no']:
            self.assertIn(line + "\n", provisioned)

    def test_another_disk_with_the_same_table_gets_the_same_boot_manager(self):
        size, table = test_cli.ListingTest.SCRIPTS["three with a gap"]
        source, target = self.image("source.img", size, table), self.image("target.img", size, table)
        r = varno("--apply=-", source, script=SETTINGS, passwords=PASSWORDS)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(target, "rb") as f:
            identifier = f.read(512)[0x1BA:0x1BE]
        dump = varno("--dump", source).stdout
        r = varno("--apply=-", target, script=dump, passwords=PASSWORDS)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("slot", r.stdout, "the table was the same")
        self.assertEqual(listing(target)["boot_manager"], listing(source)["boot_manager"])
        with open(source, "rb") as f:
            a = f.read(512)
        with open(target, "rb") as f:
            b = f.read(512)
        # Byte for byte, but for the bytes of each disk's identifier, which stay.
        self.assertEqual((a[:0x1B8], a[0x1BE:]), (b[:0x1B8], b[0x1BE:]))
        self.assertEqual(b[0x1BA:0x1BE], identifier)
        r = varno("--apply=-", target, script=varno("--dump", target).stdout)
        self.assertEqual(r.stdout, "Nothing to change.\n")

    def test_a_smaller_disk_is_refused(self):
        big = self.provisioned("big.img", 256 * MiB, second=300)
        dump = varno("--dump", big).stdout
        small = self.image("small.img", 64 * MiB, None)
        line = [n for n, l in enumerate(dump.splitlines(), 1) if l.startswith("slot2")][0]
        self.assert_refused(small, dump, 1, line, "does not fit", passwords=PASSWORDS)


class BadScriptTest(ScriptCase):
    """Each script refused with the line it names, and nothing written."""

    CASES = [
        # script, exit code, line, what the message says
        ("colour: blue\n", 2, 1, "unknown key 'colour'"),
        ("label: dos\n\n# a comment\nlabel: dos\n", 2, 4, "'label' is given twice (first on line 1)"),
        ("no colon here\n", 2, 1, "KEY: VALUE"),
        ("countdown: 10\n", 2, 1, "0 to 9"),
        ("beep: on\n", 2, 1, "'beep' wants yes or no, not 'on'"),
        ("mode: several\n", 2, 1, "single-user or multi-user"),
        ("unit: cylinders\n", 2, 1, "'unit' wants sectors"),
        ("slot5 : empty\n", 2, 1, "unknown key 'slot5'"),
        ("slot1 : start=63, size=100, type=zz\n", 2, 1, "hexadecimal"),
        ("slot1 : start=63, type=83\n", 2, 1, "start=, size= and type="),
        ("slot1 : start=63, size=100, type=83, hidden\n", 2, 1, "unknown field 'hidden'"),
        ("slot1 : start=63, size=100, type=0\n", 2, 1, "type 0 is an empty slot"),
        ("slot1 : start=63, size=1000, type=83\nslot2 : start=500, size=1000, type=83\n", 2, 2,
         "slot 2 overlaps slot 1 (line 1)"),
        ('menu1: "A name far too long for it"\n', 2, 1, "at most 20 characters"),
        ('menu2: "unclosed\n', 2, 1, "does not close"),
        ('menu3: "Schnee \u2603"\n', 2, 1, "code page 437"),
        ('menu4: "bad \\q escape"\n', 2, 1, "unknown escape"),
        ("boot-manager: none\n\nmode: single-user\n", 2, 3, "line 1 says it is not installed"),
        ("boot-manager: maybe\n", 2, 1, "installed or none"),
        ("user: anna entries=5 password=yes\n", 2, 1, "entry numbers 1 to 4"),
        ("user: anna\n", 2, 1, "password=yes or password=no"),
        ("user: toolongname password=no\n", 2, 1, "at most 8 characters"),
        ('user: "" password=no\n', 2, 1, "a new user needs a name"),
        ("user: anna password=yes colour=red\n", 2, 1, "unknown field 'colour' of a user"),
        ("mode: multi-user\nusers: none\n", 2, 1, "needs a user to log in, and line 2 leaves none"),
        ("users: none\nuser: anna password=no\n", 2, 2, "line 1 says 'users: none'"),
        ("".join("user: u%d password=no\n" % i for i in range(11)), 2, 11, "room for 10 users"),
        # What this disk cannot take (single user, no users, slot 1 of
        # whole cylinders with type 06h, slot 2 of 83h):
        ("version: V9.9.9\nboot-manager: installed\n", 1, 1, "installs the boot manager V1.6.0, not V9.9.9"),
        ("mode: multi-user\n", 1, 1, "nobody could log in at boot"),
        ("label: gpt\n", 1, 1, "VARNO makes neither GPT"),
        ("slot1 : start={track}, size=1000, type=6\n", 1, 1, "whole cylinders of {cylinder} sectors"),
        ("slot3 : start={free_in}, size={cylinder}, type=83\nslot1 : start={track}, size={first}, type=6\n"
         "slot2 : start={second}, size={size2}, type=83\n", 1, 1, "begins inside the free area"),
        ("slot3 : start={free}, size={cylinder}, type=ee\nslot1 : start={track}, size={first}, type=6\n"
         "slot2 : start={second}, size={size2}, type=83\n", 1, 1, "types of its catalogue"),
        ("slot1 : start={track}, size={first}, type=83\nslot2 : start={second}, size={size2}, type=83\n",
         1, 1, "only by hiding or unhiding it"),
        ("slot1 : start={track}, size={first}, type=6, bootable\n"
         "slot2 : start={second}, size={size2}, type=83, bootable\n", 1, 2, "both bootable"),
        ("slot1 : start=1, size={cylinder}, type=6\n", 1, 1, "begins in the first track"),
        ("slot1 : start=4294967000, size=1000, type=83\n", 1, 1, "beyond the end of the disk"),
    ]

    def test_table(self):
        path = self.image("base.img", 64 * MiB, None)
        cylinder, track = geometry(path)
        values = {"track": track, "cylinder": cylinder, "first": 10 * cylinder - track,
                  "second": 10 * cylinder, "size2": 10 * cylinder, "free": 20 * cylinder,
                  "free_in": 20 * cylinder + 1}
        r = varno("--apply=-", path, script="slot1 : start={track}, size={first}, type=6\n"
                  "slot2 : start={second}, size={size2}, type=83\nboot-manager: installed\n"
                  .format(**values))
        self.assertEqual(r.returncode, 0, r.stderr)
        for script, code, line, fragment in self.CASES:
            with self.subTest(script=script):
                self.assert_refused(path, script.format(**values), code, line,
                                    fragment.format(**values))

    def test_a_disk_without_the_boot_manager_takes_no_setting(self):
        path = self.image("bare.img", 16 * MiB)
        self.assert_refused(path, "label: dos\n\nmenu1: Linux\n", 1, 3,
                            "no boot manager to configure: 'boot-manager: installed' installs it")

    def test_the_command_line(self):
        path = self.image("disk.img", 16 * MiB)
        before = digest(path)
        for args, message in [
                (["--apply=-", "--dump"], "--dump and --apply exclude each other"),
                (["--no-act", path], "--no-act goes with --apply"),
                (["--password-fd=3", "--dump", path], "--password-fd goes with --apply"),
                (["--apply=-", "--password-fd=0", path], "the passwords need another descriptor"),
                (["--apply=-", "--password-fd=x", path], "--password-fd wants the number"),
                (["--apply=-", path, "/FASTINST"], "--apply takes no word but the disk, not '/FASTINST'"),
                (["--dump", path, "extra"], "--dump takes no word but the disk, not 'extra'"),
                (["--apply=" + self.dir, path], "cannot read the script"),
                (["--apply=nothing.txt", path], "cannot read the script nothing.txt"),
                (["--apply=-", "--password-fd=9", path], "cannot read the passwords from descriptor 9")]:
            with self.subTest(args=args):
                r = varno(*args, script="boot-manager: installed\n")
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
        self.assertEqual(digest(path), before)
        # A disk that is not there is the disk's problem, not the command line's.
        r = varno("--dump", os.path.join(self.dir, "missing.img"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("No such file or directory", r.stderr)

    def test_in_german(self):
        path = self.image("disk.img", 16 * MiB)
        for script, code, text in [
                ("colour: blue\n", 2, "varno: <stdin>:1: unbekannter Schlüssel „colour“\n"),
                ("slot1 : start=9, size=99, type=83\n", 1,
                 "varno: <stdin>:1: Eintrag 1 beginnt in der ersten Spur (Sektoren 0 bis 62), "
                 "wo die Tabelle und der Bootmanager liegen\n")]:
            r = varno("--apply=-", path, script=script, lang="de_DE.UTF-8")
            self.assertEqual((r.returncode, r.stderr), (code, text))
        r = varno("--apply=-", path, "--no-act", script="boot-manager: installed\n",
                  lang="de_DE.UTF-8")
        self.assertEqual(r.stdout, "den Bootmanager V1.6.0 installieren\n"
                                   "Nichts wurde geschrieben (--no-act).\n")

    def test_passwords_on_the_descriptor(self):
        path = self.image("disk.img", 16 * MiB)
        script = "boot-manager: installed\nuser: anna password=yes\nuser: gast password=no\n"
        for passwords, line, message in [
                (["ab12"], 0, "holds 1 lines, and this script wants 2"),
                (["", ""], 2, "has password=yes, and its line on descriptor 3 is empty"),
                (["ab12", "x"], 3, "has password=no, and its line on descriptor 3 is not empty"),
                (["toolong", ""], 2, "more than 6 characters"),
                ([" ab", ""], 2, "blanks at an end")]:
            with self.subTest(passwords=passwords):
                self.assert_refused(path, script, 2, line or None, message, passwords=passwords)
        # Without the descriptor and without a terminal nobody can be asked.
        self.assert_refused(path, script, 1, None, 'user "anna" wants a password')
        r = varno("--apply=-", path, script=script, passwords=["ab12", ""])
        self.assertEqual(r.returncode, 0, r.stderr)
        [anna] = [u for u in listing(path)["boot_manager"]["users"] if u["name"] == "anna"]
        self.assertTrue(anna["password"])


class ForeignDiskTest(ScriptCase):
    def test_gpt_and_a_disk_without_a_table_are_refused(self):
        fat = self.image("fat.img", 16 * MiB, None)
        subprocess.run([tb.mkfs_fat(), fat], check=True, capture_output=True)
        for path, message in [
                (self.image("gpt.img", 16 * MiB, "label: gpt\nstart=2048, type=L\n"),
                 "the disk has a GUID partition table (GPT)"),
                (fat, "the disk holds no DOS partition table")]:
            for script, line in [("boot-manager: installed\n", 1),
                                 ("\nslot1 : start=2048, size=2048, type=83\n", 2),
                                 ("label: dos\n", 1)]:
                with self.subTest(disk=message, script=script):
                    self.assert_refused(path, script, 1, line, message)


class AdministratorTest(ScriptCase):
    """On a disk whose boot manager has an administrator nothing is written
    before that administrator's name and password are given."""

    SCRIPT = "countdown: 7\n"

    def test_the_login_comes_first(self):
        path = self.provisioned("admin.img")
        # Nobody to ask; a wrong password; an ordinary user's right one.
        self.assert_refused(path, self.SCRIPT, 1, None, "has an administrator")
        self.assert_refused(path, self.SCRIPT, 1, None, "not accepted", passwords=["chef", "geheim"])
        self.assert_refused(path, self.SCRIPT, 1, None, "not accepted", passwords=["anna", "ab12"])
        # Looking needs no login.
        r = varno("--apply=-", path, "--no-act", script=self.SCRIPT)
        self.assertEqual((r.returncode, r.stdout), (0, "countdown: 7\nNothing was written (--no-act).\n"))
        r = varno("--apply=-", path, script=self.SCRIPT, passwords=LOGIN)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "countdown: 7\n", ""))
        self.assertEqual(listing(path)["boot_manager"]["countdown"], 7)

    def test_on_the_terminal_the_password_is_not_shown(self):
        path = self.provisioned("admin.img")
        script = os.path.join(self.dir, "script.txt")
        with open(script, "w") as f:
            f.write(self.SCRIPT + "user: chef administrator=yes password=yes\n"
                                  "user: neu entries=4 password=yes\n")
        p = PtyProgram([VARNO, "--apply=" + script, path], env=plain_env("xterm"))
        try:
            for prompt, typed in [(b"Name: ", b"chef\n"), (b"Password: ", b"Geheim\n"),
                                  (b'Password for user "neu": ', b"xy9\n"),
                                  (b'Password for user "neu" again: ', b"xy9\n")]:
                self.assertTrue(p.wait_for(prompt), p.output)
                p.send(typed)
            self.assertEqual(p.end(), 0, p.output)
        finally:
            p.kill()
        self.assertNotIn(b"Geheim", p.output)
        self.assertNotIn(b"xy9", p.output)
        self.assertIn(b'user "neu": add', p.output)
        [neu] = [u for u in listing(path)["boot_manager"]["users"] if u["name"] == "neu"]
        self.assertEqual((neu["entries"], neu["password"]), ([4], True))


class InUseTest(ScriptCase):
    """Beside a mounted partition of a block device: the dump reads the
    disk; a script that would change the mounted partition's entry is
    refused naming its line; one that leaves it in place (active or not)
    installs the boot manager and deletes another entry."""

    def setUp(self):
        test_in_use.InUseTest.setUp(self)

    def test_beside_a_mounted_partition(self):
        loop = test_in_use.InUseTest.attach(self)
        dump = varno("--dump", loop)
        self.assertEqual(dump.returncode, 0, dump.stderr)
        before = e2eutil.sfdisk_dump(loop)
        slot1 = "slot1 : start=%d, size=%d, type=83" % test_in_use.P1
        r = varno("--apply=-", loop, script="label: dos\nslot1 : empty\n"
                  "slot2 : start=%d, size=%d, type=7\n" % test_in_use.P2)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("<stdin>:2: slot 1 holds partition 1, which is in use (%s)" % self.mnt,
                      r.stderr)
        self.assertEqual(e2eutil.sfdisk_dump(loop), before)
        r = varno("--apply=-", loop, script="label: dos\n%s, bootable\nboot-manager: installed\n"
                  % slot1)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(e2eutil.sfdisk_dump(loop), {1: test_in_use.P1 + (0x83, True)})
        self.assertEqual(test_in_use.kernel_view(loop), {1: test_in_use.P1 + (self.mnt,)})
        self.assertTrue(listing(loop)["boot_manager"]["installed"])


class ProvisionAndBootTest(ScriptCase):
    """An empty image, one script and its passwords on a descriptor, no
    terminal: the boot check reaches the login, and in QEMU the login lets
    a provisioned user in and offers only that user's entries."""

    NAMES = ["Dos", "Linux", "Daten"]

    def test_from_an_empty_image_to_the_login(self):
        if tb.IMAGES is None:
            self.skipTest("boot images not given")
        path = self.image("vm.img", tb.DISK_SIZE, None)
        cylinder, track = geometry(path)
        starts = [track, 20 * cylinder, 40 * cylinder]
        sizes = [20 * cylinder - track, 20 * cylinder, 20 * cylinder]
        script = "label: dos\nunit: sectors\n"
        for i, kind in enumerate((6, 0x83, 0x0B)):
            script += "slot%d : start=%d, size=%d, type=%x\n" % (i + 1, starts[i], sizes[i], kind)
        script += "boot-manager: installed\nauto-select: no\nmode: multi-user\n"
        script += "".join('menu%d: "%s"\n' % (i + 1, n) for i, n in enumerate(self.NAMES))
        script += ("user: chef administrator=yes password=yes\n"
                   "user: anna entries=1,3 password=yes\n")
        r = varno("--apply=-", path, script=script, passwords=["Geheim", "ab12"])
        self.assertEqual(r.returncode, 0, r.stderr)
        listed = listing(path)
        self.assertEqual(listed["boot_check"]["reaches"], "login", listed["boot_check"])
        self.assertEqual([(u["name"], u["entries"]) for u in listed["boot_manager"]["users"]],
                         [("chef", [1, 2, 3, 4]), ("anna", [1, 3])])
        self.assertEqual(e2eutil.sfdisk_dump(path),
                         {i + 1: (starts[i], sizes[i], kind, False)
                          for i, kind in enumerate((6, 0x83, 0x0B))})
        # Boot sectors that say which entry started, over the fill.
        for i, start in enumerate(starts):
            write_at(path, start * 512, e2eutil.marker_sector(tb.MARKERS[i]))
        with QemuVm(disk=path, **tb.FAST) as vm:
            vm.wait_until(lambda: (lambda s: s if s.contains("Anmeldung") and s.contains("Passwort:")
                                   else None)(vm.screen()), what="the login")
            vm.type_text("anna\nab12\n")

            def menu():
                s = vm.screen()
                return s if (s.text_at(tb.MENU_ROW, tb.NAME_COL, 3) == "Dos"
                             and tb.highlighted_row(s) is not None) else None
            s = vm.wait_until(menu, what="anna's menu")
            self.assertEqual(s.text_at(tb.MENU_ROW + 2, tb.NAME_COL, 5), "Daten", s.text())
            for i in (1, 3):
                self.assertEqual(s.text_at(tb.MENU_ROW + i, tb.NAME_COL, 20), " " * 20, s.text())
            vm.send_key("3")
            vm.send_key("ret")
            self.assertEqual(tb.wait_marker(vm)["name"].strip(), tb.MARKERS[2])
            vm.quit()


if __name__ == "__main__":
    unittest.main()
