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
        # After "--" everything is a word. With no disk to show, a word that
        # is no start word (a mistyped one, or a disk name that names
        # nothing) is refused before anything is made.
        (["--", "--help"], 2, "", "varno: unknown start word '--help'\nTry 'varno --help'.\n"),
        (["/FASTINTS"], 2, "", "unknown start word '/FASTINTS'"),
        (["vm.img"], 2, "", "unknown start word 'vm.img'"),
        (["/dev/no-such-disk", "/FASTINST"], 2, "", "unknown start word '/dev/no-such-disk'"),
        (["/tmp"], 2, "", "unknown start word '/tmp'"),  # a directory is no disk
        (["--read-only", "/FASTINTS"], 2, "", "unknown start word"),
        (["--list", "vm.img"], 2, "", "unknown start word 'vm.img'"),
        # A start word is not checked against the disk: no terminal here.
        (["/test"], 1, "", "no terminal"),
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

class FastInstallDefaultImageTest(unittest.TestCase):
    def test_without_a_terminal_the_default_image_is_made_and_installed(self):
        with tempfile.TemporaryDirectory() as d:
            r = run("/FASTINST", cwd=d)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, "")
            self.assertIn('created the disk image "varno-disk.img"', r.stderr)
            self.assertEqual(os.listdir(d), ["varno-disk.img"])
            with open(os.path.join(d, "varno-disk.img"), "rb") as f:
                sector1 = f.read(512)
            self.assertEqual(sector1[3:11], b"VARNOTRK")
            self.assertEqual(sector1[510:], b"\x55\xaa")


class DiskByNameTest(unittest.TestCase):
    """A first word naming an image file or a block device is the disk."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.image = os.path.join(self.dir, "vm.img")
        with open(self.image, "wb") as f:
            f.truncate(64 << 20)

    def tearDown(self):
        self.tmp.cleanup()

    def listed_disk(self, *args, env=None):
        r = run("--list", "--json", *args, cwd=self.dir, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)["disk"]["path"]

    def test_the_word_is_the_disk(self):
        other = os.path.join(self.dir, "other.img")
        with open(other, "wb") as f:
            f.truncate(64 << 20)
        self.assertEqual(self.listed_disk(self.image), self.image)
        self.assertEqual(self.listed_disk("vm.img"), "vm.img")
        # It beats VARNO_DISK, as --disk does.
        self.assertEqual(self.listed_disk(self.image, env={"VARNO_DISK": other}), self.image)
        # The window wants a terminal: the refusal is about that, not the word,
        # and the default image is not made.
        r = run("vm.img", "/FASTINTS", cwd=self.dir, env={"TERM": "xterm"})
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("no terminal", r.stderr)
        # Two disks are one too many.
        r = run("--disk=" + other, "vm.img", cwd=self.dir)
        self.assertEqual(r.returncode, 2)
        self.assertIn("two disks given: --disk=%s and vm.img" % other, r.stderr)
        # A start word is a start word, even where a file has its name.
        open(os.path.join(self.dir, "DEBUG"), "w").close()
        self.assertEqual(self.listed_disk("DEBUG", env={"VARNO_DISK": self.image}), self.image)
        self.assertEqual(sorted(os.listdir(self.dir)), ["DEBUG", "other.img", "vm.img"])

    def test_a_block_device_by_name(self):
        with e2eutil.loop_device(self, self.image) as loop:
            r = run("--list", "--json", loop)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout)["disk"],
                             {"path": loop, "kind": "block-device", "read_only": True,
                              "sectors": 64 << 11, "bytes": 64 << 20, "open_elsewhere": False})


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
            # partx: in util-linux on Debian 12 and 13 alike (13 has no addpart).
            subprocess.run(["partx", "--add", "--nr", "1", loop], capture_output=True)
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

    def test_four_kilobyte_sectors_are_refused(self):
        # A loop device with 4 KiB logical sectors (losetup -b 4096): refused
        # when it is opened, for looking at it too, before anything is drawn.
        image = os.path.join(self.dir, "4k.img")
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["sfdisk", "-q", image], input="label: dos\nstart=256, type=83\n",
                       text=True, check=True, capture_output=True)
        before = digest(image)
        with e2eutil.loop_device(self, image, sector_size=4096) as loop:
            for args in (["--list"], ["--read-only"], [], ["/FASTINST"]):
                r = run(*args, "--disk=" + loop)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("has logical sectors of 4096 bytes", r.stderr)
                self.assertIn("512-byte sectors", r.stderr)
        self.assertEqual(digest(image), before)


class ListingTest(unittest.TestCase):
    """--list --json against sfdisk --json on the same images: the label,
    start, size, type and bootable of every primary entry and every logical
    drive agree, the free areas are the gaps between the entries, sizes in
    bytes are the sectors', and the image is not touched. No terminal is
    needed."""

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
        "extended with two logical drives": (256 << 20, "label: dos\n"
                                             "start=2048, size=100MiB, type=83\n"
                                             "start=206848, type=f\n"
                                             "start=208896, size=20MiB, type=82\n"
                                             "start=251904, size=30MiB, type=7, bootable\n"),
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

    def make(self, size, script):
        image = os.path.join(self.dir, "disk.img")
        with open(image, "wb") as f:
            f.truncate(size)
        subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", image],
                       input=script, text=True, check=True, capture_output=True)
        return image

    def listing(self, image):
        before = self.fingerprint(image)
        r = run("--list", "--json", "--disk=" + image)
        self.assertEqual(r.returncode, 0, r.stderr)
        listing = json.loads(r.stdout)
        text = run("--list", "--disk=" + image)
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertEqual(self.fingerprint(image), before)
        return listing, text.stdout

    def assert_sizes_in_bytes(self, listing):
        g = listing["geometry"]
        self.assertEqual(g["bytes"], g["cylinders"] * g["heads"] * g["sectors_per_track"] * 512)
        self.assertEqual(listing["disk"]["bytes"], listing["disk"]["sectors"] * 512)
        for a in listing["areas"]:
            for x in [a] + a.get("logical", []):
                self.assertEqual(x["bytes"], x["sectors"] * 512, x)

    def test_against_sfdisk(self):
        for name, (size, script) in self.SCRIPTS.items():
            with self.subTest(image=name):
                image = self.make(size, script)
                listing, text = self.listing(image)
                table = self.sfdisk_json(image)
                self.assertEqual(listing["label"], table["label"])
                theirs = {int(p["node"][len(image):]): p for p in table.get("partitions", [])}
                ours = {}
                for a in listing["areas"]:
                    if a["kind"] != "partition":
                        continue
                    ours[a["slot"]] = a
                    for d in a.get("logical", []):
                        ours[d["number"]] = d
                        self.assertIs(d["read_only"], True)
                    if "logical" in a:
                        self.assertIsNone(a["logical_problem"])
                    self.assertEqual("logical" in a, a["type"] in (0x05, 0x0F, 0x85))
                self.assertEqual(sorted(ours), sorted(theirs))
                for n, a in ours.items():
                    p = theirs[n]
                    self.assertEqual((a["start"], a["sectors"], a["type"], a["active"]),
                                     (p["start"], p["size"], int(p["type"], 16),
                                      bool(p.get("bootable", False))), a)
                self.assert_sizes_in_bytes(listing)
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
                                                   "read_only": True, "sectors": size // 512,
                                                   "bytes": size, "open_elsewhere": False})
                self.assertEqual(listing["boot_manager"]["installed"], False)
                # The text form says the same in a line per area and logical
                # drive, each with its sectors and bytes (and ends with the
                # boot check's line).
                lines = text.splitlines()
                self.assertTrue(lines[0].endswith(", label dos"), lines[0])
                self.assertTrue(lines[-1].startswith("Boot check: "), lines[-1])
                self.assertEqual(len(lines), 4 + len(listing["areas"]) + len(ours) -
                                 sum(a["kind"] == "partition" for a in listing["areas"]))
                for n, a in ours.items():
                    self.assertTrue(any(l.split()[0] == str(n) and str(a["start"]) in l.split()
                                        and str(a["bytes"]) in l.split() for l in lines),
                                    (n, text))

    def test_gpt_and_no_table(self):
        image = self.make(64 << 20, "label: gpt\nstart=2048, size=20MiB, type=L\n")
        listing, text = self.listing(image)
        table = self.sfdisk_json(image)
        self.assertEqual((listing["label"], table["label"]), ("gpt", "gpt"))
        # The MBR holds the protective entry over all that sfdisk's table uses.
        [entry] = [a for a in listing["areas"] if a["kind"] == "partition"]
        self.assertEqual((entry["slot"], entry["type"], entry["start"]), (1, 0xEE, 1))
        self.assertGreaterEqual(entry["start"] + entry["sectors"] - 1, table["lastlba"])
        self.assertNotIn("logical", entry)
        self.assertIn("label gpt", text.splitlines()[0])
        # The GPT header alone (its protective MBR wiped to zeros) still says gpt.
        with open(image, "r+b") as f:
            f.write(bytes(512))
        listing, _ = self.listing(image)
        self.assertEqual(listing["label"], "gpt")
        self.assertFalse(listing["signature"])
        # Nothing at all: no label, as sfdisk finds none.
        with open(image, "r+b") as f:
            f.write(bytes(1024))
        listing, text = self.listing(image)
        self.assertEqual(listing["label"], "none")
        self.assertIn("label none", text.splitlines()[0])
        r = subprocess.run(["sfdisk", "--json", image], capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("does not contain a recognized partition table", r.stderr)

    def test_a_broken_chain_is_said(self):
        image = self.make(256 << 20, self.SCRIPTS["extended with two logical drives"][1])
        # The second EBR links to itself: the walk stops there, each drive
        # listed once.
        first_ebr = 206848
        with open(image, "r+b") as f:
            f.seek(first_ebr * 512 + 0x1CE)
            link = bytearray(f.read(16))
            second = first_ebr + int.from_bytes(link[8:12], "little")
            f.seek(second * 512 + 0x1CE)
            f.write(bytes(link[:8]) + (second - first_ebr).to_bytes(4, "little") + link[12:16])
        listing, text = self.listing(image)
        [ext] = [a for a in listing["areas"] if a.get("logical") is not None]
        self.assertEqual([d["number"] for d in ext["logical"]], [5, 6])
        self.assertIn("returns to the EBR at %d" % second, ext["logical_problem"])
        self.assertIn("Note: the logical drives of slot 2 end early: the chain returns", text)

    def test_every_text_is_valid_json_whatever_its_bytes(self):
        # A file name that is no UTF-8, and menu names in code page 437 with
        # a quote, a backslash and control characters.
        name = os.fsdecode(b"bad\xff\xfe\xc3(.img")
        image = os.path.join(self.dir, name)
        with open(image, "wb") as f:
            f.truncate(64 << 20)
        r = run("--disk=" + image, "/FASTINST", cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(image, "r+b") as f:
            f.seek(0x1B)  # the first entry name's 20 characters
            f.write(b'Win\xff\x80"\\\x01\x00'.ljust(20, b" "))
        r = run("--list", "--json", "--disk=" + image)  # its stdout decoded as UTF-8
        self.assertEqual(r.returncode, 0, r.stderr)
        listing = json.loads(r.stdout)
        self.assertEqual(listing["disk"]["path"],
                         os.path.join(self.dir, "bad\ufffd\ufffd\ufffd(.img"))
        self.assertEqual(listing["boot_manager"]["menu"][0], 'Win\u00a0\u00c7"\\\u263a\x00')
        # The text form names the file by its bytes.
        text = subprocess.run([VARNO, "--list", "--disk=" + image], capture_output=True,
                              env={**os.environ, "LANG": "C.UTF-8", "LC_ALL": ""}, timeout=30)
        self.assertTrue(text.stdout.startswith(b"Disk " + os.fsencode(image) + b": "), text.stdout)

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
        # A writer holding it (a window on the disk): the listing reads it at
        # once and says so in one line; the read-only window waits for the
        # lock and is refused.
        with open(image, "rb") as held:
            import fcntl
            fcntl.flock(held, fcntl.LOCK_EX)
            began = time.monotonic()
            r = run("--list", "--disk=" + image)
            self.assertLess(time.monotonic() - began, 0.8, "not waited for the lock")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual([l for l in r.stdout.splitlines() if "another program" in l],
                             ["Note: the disk is open for changes in another program; it may "
                              "change while it is read"])
            r = run("--list", "--json", "--disk=" + image)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIs(json.loads(r.stdout)["disk"]["open_elsewhere"], True)
            r = run("--read-only", "--disk=" + image)
            self.assertEqual(r.returncode, 1)
            self.assertIn("locked by another program", r.stderr)
        r = run("--list", "--json", "--disk=" + image)
        self.assertIs(json.loads(r.stdout)["disk"]["open_elsewhere"], False)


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
            return run(*args, cwd=self.dir, env={"LANG": lang, "LC_ALL": "", "LANGUAGE": ""})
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
            (["/FASTINTS"], "varno: unknown start word '/FASTINTS'",
             "varno: Der Startparameter '/FASTINTS' ist unbekannt."),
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
            en, de = self.both("--read-only", "--disk=" + image)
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
