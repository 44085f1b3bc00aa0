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


def size_text(count):
    """A byte count as the window writes it, with "."."""
    for shift, unit in ((40, "T"), (30, "G"), (20, "M")):
        if count >= 1 << shift:
            return "%.3f %sByte" % (count / (1 << shift), unit)
    return "%.3f KByte" % (count / 1024) if count > 1024 else "%.3f Byte" % count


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
        (["--dis=x.img", "--list"], 1, "", "varno: cannot open 'x.img': No such file or directory\n"),
        # After "--" everything is a word. With no disk to show, a word that
        # is no start word (a mistyped one) is refused before anything is made.
        (["--", "--help"], 2, "", "varno: unknown start word '--help'\nTry 'varno --help'.\n"),
        (["/FASTINTS"], 2, "", "unknown start word '/FASTINTS'"),
        (["--read-only", "/FASTINTS"], 2, "", "unknown start word"),
        # A first word that looks like a path is the disk, there or not: the
        # reason it cannot be used, never another disk.
        (["vm.img"], 1, "", "varno: cannot open 'vm.img': No such file or directory\n"),
        (["sub/vm"], 1, "", "varno: cannot open 'sub/vm': No such file or directory\n"),
        (["/dev/no-such-disk", "/FASTINST"], 1, "", "cannot open '/dev/no-such-disk'"),
        (["/tmp"], 1, "", "'/tmp' is a directory, not a disk image"),
        (["--list", "nonexist.img"], 1, "",
         "varno: cannot open 'nonexist.img': No such file or directory\n"),
        (["--list", "/dev/null"], 1, "", "'/dev/null' is neither a disk image file nor a block"),
        (["--list", "vm"], 1, "", "cannot open 'vm'"),  # --list takes nothing but a disk
        # A second disk, a disk behind the start word, and more words beside
        # the disk of --list are refused; none of them is passed over.
        (["--list", "a.img", "b.img"], 2, "", "varno: two disks given: a.img and b.img\n"),
        (["a.img", "/FASTINST", "b/c"], 2, "", "two disks given: a.img and b/c"),
        (["--list", "a.img", "/FASTINST"], 2, "",
         "varno: --list takes no word but the disk, not '/FASTINST'\n"),
        (["--list", "--disk=a.img", "more"], 2, "", "--list takes no word but the disk, not 'more'"),
        (["--preview", "a.img", "more"], 2, "", "--preview takes no word but the disk"),
        (["/FASTINST", "vm.img"], 2, "", "the disk 'vm.img' goes before the start word"),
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

class OutputErrorTest(unittest.TestCase):
    """What is printed and cannot be written is an error with its reason, as
    sfdisk says it; a reader that went away is none."""

    def test_a_full_output(self):
        with tempfile.TemporaryDirectory() as d:
            image = os.path.join(d, "vm.img")
            with open(image, "wb") as f:
                f.truncate(64 << 20)
            for args, lang, says in (
                    (["--help"], "C.UTF-8", "varno: write error: No space left on device\n"),
                    (["--version"], "C.UTF-8", "varno: write error: No space left on device\n"),
                    (["--list", image], "C.UTF-8", "varno: write error: No space left on device\n"),
                    (["--list", "--json", image], "C.UTF-8",
                     "varno: write error: No space left on device\n"),
                    (["--help"], "de_DE.UTF-8",
                     "varno: Schreibfehler: Auf dem Gerät ist kein Speicherplatz mehr verfügbar\n")):
                with self.subTest(args=args, lang=lang), open("/dev/full", "w") as full:
                    r = subprocess.run([VARNO, *args], stdout=full, stderr=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL, timeout=30, text=True,
                                       env={**os.environ, "LANG": lang, "LC_ALL": "",
                                            "LANGUAGE": ""})
                    self.assertEqual((r.returncode, r.stderr), (1, says))
            # A pipe whose reader has gone, with SIGPIPE ignored: EPIPE.
            import signal
            reader, writer = os.pipe()
            os.close(reader)
            r = subprocess.run([VARNO, "--list", "--json", image], stdout=writer,
                               stderr=subprocess.PIPE, text=True, timeout=30,
                               preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
            os.close(writer)
            self.assertEqual((r.returncode, r.stderr), (0, ""))


class FastInstallDefaultImageTest(unittest.TestCase):
    def test_without_a_terminal_the_default_image_is_made_and_installed(self):
        with tempfile.TemporaryDirectory() as d:
            r = run("/FASTINST", cwd=d)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, "")
            self.assertIn("created the disk image 'varno-disk.img'", r.stderr)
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
        # A start word is a start word, even where a file has its name: the
        # window's disk comes from VARNO_DISK, and --list refuses the word.
        open(os.path.join(self.dir, "DEBUG"), "w").close()
        r = run("DEBUG", cwd=self.dir, env={"VARNO_DISK": self.image + ".missing"})
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("cannot open '%s.missing'" % self.image, r.stderr)
        r = run("--list", "DEBUG", cwd=self.dir)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("--list takes no word but the disk, not 'DEBUG'", r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["DEBUG", "other.img", "vm.img"])

    def test_a_missing_disk_never_opens_the_default_image(self):
        # A typo beside the default image: the typo is refused, and the
        # default image is neither shown, locked nor changed.
        default = os.path.join(self.dir, "varno-disk.img")
        with open(default, "wb") as f:
            f.truncate(64 << 20)
        before = digest(default)
        for args in (["vm-typo.img"], ["vm-typo.img", "/FASTINST"], ["--list", "vm-typo"],
                     ["--read-only", "./vm-typo"]):
            with self.subTest(args=args):
                r = run(*args, cwd=self.dir, env={"TERM": "xterm"})
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertRegex(r.stderr, r"^varno: cannot open '[./]*vm-typo(\.img)?': "
                                           r"No such file or directory\n$")
        self.assertEqual(digest(default), before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["varno-disk.img", "vm.img"])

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
        self.refuse(["--disk=" + path], "cannot open '%s': No such file" % path)
        self.assertFalse(os.path.exists(path))
        self.refuse([], "cannot open '%s': No such file" % path, env={"VARNO_DISK": path})
        self.assertFalse(os.path.exists(path))
        # Only the default image, which nobody named, gets the hint to --disk.
        self.refuse(["--list"], "the disk 'varno-disk.img' does not exist (give an image file")
        self.assertEqual(os.listdir(self.dir), [])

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
        # More than an MBR can address: the disk as used ends at 2^32 - 1.
        "beyond two tebibytes": (3 << 40, "label: dos\n"
                                 "start=2048, size=1000000000, type=82\n"),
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

    def assert_sizes_in_bytes(self, listing, text):
        # The disk as used is its sectors, in the JSON and in the text alike.
        g = listing["geometry"]
        self.assertEqual(g["total_sectors"],
                         min(g["cylinders"] * g["heads"] * g["sectors_per_track"], 2**32 - 1))
        self.assertEqual(g["bytes"], g["total_sectors"] * 512)
        self.assertEqual(g["size"], size_text(g["bytes"]))
        self.assertIn(": %s, " % g["size"], text.splitlines()[0])
        self.assertIn(" %d sectors, " % g["total_sectors"], text.splitlines()[0])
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
                self.assert_sizes_in_bytes(listing, text)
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
                # The name column holds the catalogue's names, and says so.
                [header] = [l for l in lines if l.startswith("Slot ")]
                self.assertRegex(header, r"^Slot +Active +Type +Catalogue name +Start")
                for n, a in ours.items():
                    name = a["type_name"] or "ID %03d unbekannt" % a["type"]
                    self.assertTrue(any(l.split()[0] == str(n) and name in l for l in lines),
                                    (n, name, text))
                self.assertTrue(lines[-1].startswith("Boot check: "), lines[-1])
                self.assertEqual(len(lines), 4 + len(listing["areas"]) + len(ours) -
                                 sum(a["kind"] == "partition" for a in listing["areas"]))
                for n, a in ours.items():
                    self.assertTrue(any(l.split()[0] == str(n) and str(a["start"]) in l.split()
                                        and str(a["bytes"]) in l.split() for l in lines),
                                    (n, text))

    def test_the_json_never_depends_on_the_locale(self):
        image = self.make(256 << 20, self.SCRIPTS["extended with two logical drives"][1])
        out = {}
        for lang in ("C.UTF-8", "de_DE.UTF-8"):
            for form in ([], ["--json"]):
                r = run("--list", *form, "--disk=" + image, env={"LANG": lang})
                self.assertEqual(r.returncode, 0, r.stderr)
                out[lang, bool(form)] = r.stdout
        self.assertEqual(out["de_DE.UTF-8", True], out["C.UTF-8", True])
        self.assertIn('"size": "100.000 MByte"', out["de_DE.UTF-8", True])
        # The text follows the locale, as the window does.
        self.assertIn(" 100,000 MByte\n", out["de_DE.UTF-8", False])
        self.assertIn(" 100.000 MByte\n", out["C.UTF-8", False])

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
            (["--disk=" + missing], "cannot open '%s': No such file or directory" % missing,
             "'%s' lässt sich nicht öffnen: Datei oder Verzeichnis nicht gefunden" % missing),
            (["--list"], "does not exist", "gibt es nicht"),
            (["--list", "a.img", "b.img"], "two disks given: a.img and b.img",
             "zwei Platten angegeben: a.img und b.img"),
            (["--list", "a.img", "/TEST"], "--list takes no word but the disk, not '/TEST'",
             "--list nimmt außer der Platte kein Wort, auch nicht '/TEST'"),
            (["/TEST", "a.img"], "the disk 'a.img' goes before the start word",
             "die Platte 'a.img' gehört vor den Startparameter"),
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

    def test_fastinst_without_a_terminal_speaks_the_locale(self):
        """The window's boxes become lines on stderr: English under C, German
        under a German locale, whatever the box."""
        def image(name, script=None, mbr=None):
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.truncate(64 << 20)
            if script:
                subprocess.run(["sfdisk", "-q", path], input=script, text=True, check=True,
                               capture_output=True)
            return path
        cases = [
            # args, exit, English, German
            (lambda: [image("zero.img"), "/FASTINST"], 0,
             ["varno: The master boot sector has no valid signature ($AA55). VARNO corrects this "
              "now. [Cancel]",
              "varno: Installing the boot manager: Writing the boot manager to the disk now"],
             ["varno: Der Master Boot Sector hat keine gültige Signatur ($AA55). Dieser Punkt "
              "wird von VARNO jetzt korrigiert. [Abbrechen]",
              "varno: Boot-Manager installieren: Schreibe den Boot-Manager jetzt auf die "
              "Festplatte"]),
            (lambda: ["--read-only", image("ro.img", "label: dos\n"), "/FASTINST"], 1,
             ["varno: The disk is write-protected. VARNO can only show it, not change anything "
              "on it."],
             ["varno: Die Festplatte ist schreibgeschützt. VARNO kann sie nur anzeigen, aber "
              "nichts auf ihr ändern."]),
            (lambda: ["--geometry=100,16,16", image("g.img", "label: dos\n"), "/FASTINST"], 1,
             ["varno: The first hard disk has only 16 sectors per track, and the installation "
              "needs at least 17. The program ends here."],
             ["varno: Die erste Festplatte weist nur 16 Sektoren pro Spur auf. Das Programm "
              "benötigt zur Installation aber zumindest 17 Sektoren pro Spur. Das Programm wird "
              "daher abgebrochen."]),
            (lambda: [image("early.img", "label: dos\nstart=1, size=1000, type=83\n"),
                      "/FASTINST"], 1,
             ["varno: Installing the boot manager: The boot manager cannot be installed on this "
              "disk: partition 1 begins inside the boot track"],
             ["varno: Boot-Manager installieren: Der Boot-Manager kann auf dieser Festplatte "
              "nicht installiert werden: Die Partition Nr. 1 beginnt bereits im Boot-Track"]),
            (lambda: [image("gpt.img", "label: gpt\n"), "/FASTINST"], 1,
             ["varno: The disk has a GUID partition table (GPT). VARNO knows only the DOS "
              "partition table", "varno: /FASTINST refused: the disk has a GUID partition"],
             ["varno: Die Festplatte ist mit einer GUID-Partitionstabelle (GPT) eingeteilt.",
              "varno: /FASTINST abgelehnt: die Platte hat eine GUID-Partitionstabelle"]),
        ]
        for make, code, english, german in cases:
            with self.subTest(args=make()[:-1]):
                for lang, expected, other in (("C", english, german),
                                              ("C.UTF-8", english, german),
                                              ("de_DE.UTF-8", german, english)):
                    args = make()  # each run on the image as made
                    r = subprocess.run([VARNO, *args], cwd=self.dir, capture_output=True,
                                       stdin=subprocess.DEVNULL, timeout=30,
                                       env={**os.environ, "LANG": lang, "LC_ALL": "",
                                            "LANGUAGE": "", "TERM": ""})
                    err = r.stderr.decode("utf-8")
                    self.assertEqual(r.returncode, code, err)
                    lines = err.splitlines()
                    for text in expected:
                        self.assertTrue(any(l.startswith(text) for l in lines), (lang, err))
                    for text in other:
                        self.assertFalse(any(l.startswith(text) for l in lines), (lang, err))
                    if lang.startswith("C"):
                        self.assertTrue(r.stderr.isascii(), err)

    def test_a_locale_of_another_character_set_gets_its_characters(self):
        if "de_DE.iso88591" not in subprocess.run(["locale", "-a"], capture_output=True,
                                                  text=True).stdout.split():
            self.skipTest("no de_DE.ISO-8859-1 locale (tools/deps.sh makes it)")
        def run_in(lang, *args):
            return subprocess.run([VARNO, *args], cwd=self.dir, capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=30,
                                  env={**os.environ, "LANG": lang, "LC_ALL": "", "LANGUAGE": ""})
        utf8, latin1 = run_in("de_DE.UTF-8", "--help"), run_in("de_DE.ISO-8859-1", "--help")
        self.assertEqual(latin1.returncode, 0)
        self.assertIn("für".encode("latin-1"), latin1.stdout)
        self.assertEqual(latin1.stdout.decode("latin-1"), utf8.stdout.decode("utf-8"))
        r = run_in("de_DE.ISO-8859-1", "--geometry=0,16,63")
        self.assertEqual(r.returncode, 2)
        self.assertIn("Zylinder müssen 1..1024 sein".encode("latin-1"), r.stderr)
        self.assertNotIn(b"\xc3", r.stderr)  # no UTF-8 left
        # A character the set lacks comes as its plain form.
        r = run_in("de_DE.ISO-8859-1", "--bogus")
        self.assertRegex(r.stderr.decode("latin-1"),
                         r"unbekannte Option \W+--bogus\W+\n\W+varno --help\W+ gibt")
        # The window's texts on the lines of /FASTINST too.
        path = os.path.join(self.dir, "zero.img")
        with open(path, "wb") as f:
            f.truncate(64 << 20)
        r = run_in("de_DE.ISO-8859-1", path, "/FASTINST")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("keine gültige Signatur".encode("latin-1"), r.stderr)
        self.assertNotIn(b"\xc3", r.stderr)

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
