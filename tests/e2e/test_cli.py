#!/usr/bin/env python3
"""The program's command line and the refusals that come before anything is
drawn: every bad disk gives a clear message, a non-zero exit, and leaves the
image byte for byte as it was."""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2eutil  # noqa: E402

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or (sys.argv.pop(1) if len(sys.argv) > 1 else "build/varno"))


def run(*args, cwd=None, env=None):
    full_env = dict(os.environ)
    full_env.pop("VARNO_DISK", None)
    full_env.pop("VARNO_FLOPPY", None)
    # The English source texts, whatever the caller's locale says.
    full_env.update({"LANG": "C.UTF-8", "LC_ALL": "", "LANGUAGE": ""})
    full_env.update(env or {})
    return subprocess.run([VARNO, *args], cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=30)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class CommandLineTest(unittest.TestCase):
    """Every command line in a fresh directory: exit status, what goes to
    which stream, and that nothing was created there."""

    CASES = [
        # args, exit, stdout holds, stderr holds
        (["--help"], 0, "--disk=PATH", ""),
        (["-h"], 0, "/FASTINST", ""),
        (["--he"], 0, "--read-only", ""),
        (["--version"], 0, "VARNO 6.3", ""),
        (["-V", "/TEST"], 0, "VARNO 6.3", ""),
        (["--vers"], 0, "VARNO 6.3", ""),
        (["--bogus"], 2, "", "varno: unrecognized option '--bogus'\nTry 'varno --help'.\n"),
        (["--bogus=1", "/TEST"], 2, "", "unrecognized option '--bogus=1'"),
        (["-x"], 2, "", "invalid option -- 'x'"),
        (["--bios=ancient"], 2, "", "modern, no-extensions or outdated"),
        (["--geometry=1,2"], 2, "", "C,H,S"),
        (["--geometry=100,300,63"], 2, "", "heads must be 1..256"),
        (["--disk"], 2, "", "option '--disk' requires an argument"),
        (["--help=1"], 2, "", "doesn't allow an argument"),
        (["--json"], 2, "", "--json goes with --list"),
        # An abbreviation is the option: the image must exist.
        (["--dis=x.img", "--list"], 1, "", "does not exist"),
        # After "--" everything is a word; no terminal here, so the program
        # stops before the start word is looked at.
        (["--", "--help"], 1, "", "no terminal"),
        (["/FASTINST"], 1, "", "no terminal"),
        ([], 1, "", "no terminal"),
        (["--list"], 1, "", "does not exist"),
    ]

    def test_table(self):
        for args, code, out, err in self.CASES:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as d:
                r = run(*args, cwd=d)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(out, r.stdout)
                self.assertIn(err, r.stderr)
                if code == 0:
                    self.assertEqual(r.stderr, "")
                else:
                    self.assertEqual(r.stdout, "")
                if code == 2:
                    self.assertTrue(r.stderr.endswith("\nTry 'varno --help'.\n"), r.stderr)
                self.assertEqual(os.listdir(d), [], "nothing may be created")

class BadDiskTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def refuse(self, args, expect_in, env=None):
        r = run(*args, cwd=self.dir, env=env)
        self.assertNotEqual(r.returncode, 0, r.stderr)
        self.assertIn(expect_in.lower(), r.stderr.lower())
        self.assertNotIn("Traceback", r.stderr)
        return r

    def test_missing_path_is_not_created(self):
        path = os.path.join(self.dir, "nothere.img")
        self.refuse(["--disk=" + path], "does not exist")
        self.assertFalse(os.path.exists(path))
        self.refuse([], "does not exist", env={"VARNO_DISK": path})
        self.assertFalse(os.path.exists(path))

    def test_directory_and_truncated_image(self):
        self.refuse(["--disk=" + self.dir], "directory")
        short = os.path.join(self.dir, "short.img")
        with open(short, "wb") as f:
            f.write(b"\x33" * 1000)
        before = digest(short)
        self.refuse(["--disk=" + short], "short")
        self.assertEqual(digest(short), before)

    def test_no_terminal_leaves_the_image_alone(self):
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(64 << 20)
            f.seek(0)
            f.write(os.urandom(512))  # a garbage MBR
        before = digest(image)
        self.refuse(["--disk=" + image], "terminal")
        self.assertEqual(digest(image), before)

    def test_without_terminal_the_default_image_is_not_created(self):
        r = run(cwd=self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn("no terminal", r.stderr)
        self.assertEqual(os.listdir(self.dir), [])

    def test_partition_of_a_disk_is_refused(self):
        # A partition of a loop device over an image of the test, its device
        # node made here (no udev needed).
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["sfdisk", "-q", image], input="label: dos\nstart=2048, type=83\n",
                       text=True, check=True, capture_output=True)
        with e2eutil.loop_device(self, image) as loop:
            subprocess.run(["addpart", loop, "1", "2048", "30720"], capture_output=True)
            node = os.path.join(self.dir, "part1")
            if not e2eutil.partition_node(loop, 1, node):
                self.skipTest("the kernel keeps no partition of a loop device here")
            before = digest(image)
            for args in (["--list"], ["--read-only"], []):
                r = run(*args, "--disk=" + node)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("is a partition", r.stderr)
                self.assertIn("whole disk", r.stderr)
            # The whole disk is listed.
            r = run("--list", "--json", "--disk=" + loop)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout)["disk"]["kind"], "block-device")
            self.assertEqual(digest(image), before)


class ListingTest(unittest.TestCase):
    """--list --json against sfdisk --json on the same images: start, size,
    type and bootable agree, the free areas are the gaps between them, and
    the image is not touched. No terminal is needed."""

    SCRIPTS = {
        "three with a gap": (256 << 20, "label: dos\n"
                             "start=2048, size=100MiB, type=83, bootable\n"
                             "start=411648, size=50MiB, type=7\n"
                             "start=206848, size=20MiB, type=c\n"),
        "empty label": (64 << 20, "label: dos\n"),
        "extended, slots out of disk order": (512 << 20, "label: dos\n"
                                              "start=400000, size=100000, type=5\n"
                                              "start=63, size=100000, type=6, bootable\n"
                                              "start=600000, size=200000, type=ef\n"
                                              "start=900000, size=10000, type=82\n"),
        "beyond one tebibyte": (2 << 40, "label: dos\n"
                                "start=2048, size=3000000000, type=83\n"
                                "start=3000002048, size=1000000000, type=8e, bootable\n"),
    }

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    @staticmethod
    def fingerprint(image):
        """The first MiB (all a listing could touch) and the modification time."""
        with open(image, "rb") as f:
            head = hashlib.sha256(f.read(1 << 20)).hexdigest()
        return head, os.stat(image).st_mtime_ns

    def sfdisk_json(self, image):
        r = subprocess.run(["sfdisk", "--json", image], capture_output=True, text=True, check=True)
        return json.loads(r.stdout)["partitiontable"]

    def test_against_sfdisk(self):
        for name, (size, script) in self.SCRIPTS.items():
            with self.subTest(image=name):
                image = os.path.join(self.dir, "disk.img")
                with open(image, "wb") as f:
                    f.truncate(size)
                subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", image],
                               input=script, text=True, check=True, capture_output=True)
                before = self.fingerprint(image)
                r = run("--list", "--json", "--disk=" + image)
                self.assertEqual(r.returncode, 0, r.stderr)
                listing = json.loads(r.stdout)
                table = self.sfdisk_json(image)
                theirs = {int(p["node"][len(image):]): p for p in table.get("partitions", [])}
                ours = [a for a in listing["areas"] if a["kind"] == "partition"]
                self.assertEqual(sorted(a["slot"] for a in ours), sorted(theirs))
                for a in ours:
                    p = theirs[a["slot"]]
                    self.assertEqual((a["start"], a["sectors"], a["type"], a["active"]),
                                     (p["start"], p["size"], int(p["type"], 16),
                                      bool(p.get("bootable", False))), a)
                # Disk order, and the free areas are exactly the gaps.
                starts = [a["start"] for a in listing["areas"]]
                self.assertEqual(starts, sorted(starts))
                end = listing["geometry"]["sectors_per_track"]
                for a in listing["areas"]:
                    if a["kind"] == "free":
                        self.assertEqual(a["start"], end)
                    else:
                        self.assertGreaterEqual(a["start"], end)
                    end = a["start"] + a["sectors"]
                self.assertTrue(listing["signature"])
                self.assertEqual(listing["disk"], {"path": image, "kind": "image",
                                                   "read_only": True, "sectors": size // 512})
                self.assertEqual(listing["boot_manager"]["installed"], False)
                self.assertEqual(self.fingerprint(image), before)
                # The text form says the same in a line per area.
                r = run("--list", "--disk=" + image)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(len(r.stdout.splitlines()), 3 + len(listing["areas"]))

    def test_shared_lock_and_no_default_image(self):
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(64 << 20)
        # Two listings at once share the disk; the default image is never made.
        with open(image, "rb") as held:
            import fcntl
            fcntl.flock(held, fcntl.LOCK_SH)
            r = run("--list", "--disk=" + image)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("no boot signature", r.stdout)
        r = run("--list", cwd=self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn("does not exist", r.stderr)
        self.assertEqual(os.listdir(self.dir), ["disk.img"])
        # A writer holding it: reported, not waited for endlessly.
        with open(image, "rb") as held:
            import fcntl
            fcntl.flock(held, fcntl.LOCK_EX)
            r = run("--list", "--disk=" + image)
            self.assertEqual(r.returncode, 1)
            self.assertIn("locked by another program", r.stderr)


class MessageLanguageTest(unittest.TestCase):
    """A German locale gets every refusal in German, the C locale the
    English source; never a mix of the two within one run."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def both(self, *args):
        def one(lang):
            return run(*args, env={"LANG": lang, "LC_ALL": "", "LANGUAGE": ""})
        return one("C.UTF-8"), one("de_DE.UTF-8")

    def test_refusals_in_one_language(self):
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(64 << 20)
        missing = os.path.join(self.dir, "missing.img")
        cases = [
            # args, English, German
            (["--bogus"], "unrecognized option '--bogus'", "unbekannte Option „--bogus“"),
            (["--geometry=0,16,63"], "--geometry: cylinders must be 1..1024, got 0",
             "--geometry: Zylinder müssen 1..1024 sein, erhalten: 0"),
            (["--bios=old"], 'got "old"', "erhalten: „old“"),
            (["--floppy"], "option '--floppy' requires an argument",
             "Option „--floppy“ verlangt einen Wert"),
            (["--json"], "--json goes with --list", "--json geht nur zusammen mit --list"),
            (["--disk=" + missing], "does not exist", "gibt es nicht"),
            (["--disk=" + self.dir], "is a directory", "ist ein Verzeichnis"),
        ]
        for args, english, german in cases:
            with self.subTest(args=args):
                en, de = self.both(*args)
                self.assertNotEqual(en.returncode, 0)
                self.assertEqual(en.returncode, de.returncode)
                self.assertIn(english, en.stderr)
                self.assertIn(german, de.stderr)
                self.assertNotIn(english, de.stderr)
                if en.returncode == 2:
                    self.assertIn("Try 'varno --help'.", en.stderr)
                    self.assertIn("„varno --help“ gibt weitere Auskunft.", de.stderr)
        import fcntl
        with open(image, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            en, de = self.both("--list", "--disk=" + image)
        self.assertIn("is locked by another program", en.stderr)
        self.assertIn("ist von einem anderen Programm gesperrt", de.stderr)
        self.assertNotIn("locked", de.stderr)

    def test_version_as_gnu_tools_print_it(self):
        """Name and version, copyright and licence, no warranty; the first
        line the same in every language, the version its last word."""
        en, de = self.both("--version")
        for r, lines in (
            (en, ["VARNO 6.3",
                  "Copyright (C) 2026 VARNO developers.",
                  "License GPL-3.0-or-later: GNU GPL version 3 or later "
                  "<https://gnu.org/licenses/gpl.html>.",
                  "This is free software: you are free to change and redistribute it.",
                  "There is NO WARRANTY, to the extent permitted by law."]),
            (de, ["VARNO 6.3",
                  "Copyright (C) 2026 die Entwickler von VARNO.",
                  "Lizenz GPL-3.0-or-later: GNU GPL Version 3 oder später "
                  "<https://gnu.org/licenses/gpl.html>.",
                  "Dies ist freie Software: Sie dürfen sie ändern und weitergeben.",
                  "Es gibt KEINE GEWÄHRLEISTUNG, soweit das Gesetz es zulässt."])):
            with self.subTest(lines=lines[1]):
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(r.stdout.splitlines(), lines)


if __name__ == "__main__":
    unittest.main()
