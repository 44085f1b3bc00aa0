#!/usr/bin/env python3
"""The boot preview and the listing's boot check on images the program
installed itself: the menu of the embedded PC in the terminal (tmux), a
choice ends it naming the entry and its LBA, a login disk (user made with
the program's user management) takes the right password and refuses a
wrong one, also with umlauts through the German keyboard driver, the disk
is never written; the check on a good track, on a track
whose sectors 11-17 are random, and on a disk without the boot manager; and
both without the emulator library. The preview in a plain pseudo-terminal
on a good track and on damaged ones (a main image that loops, a screen
block of FFh, sector 1 that jumps to itself): every end signal, Ctrl+C and
a hang-up end it within half a second, and while it waits it takes no CPU.

usage: test_preview.py VARNO_BINARY [unittest args]
"""

import hashlib
import json
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bootdisk  # noqa: E402
import e2eutil  # noqa: E402
import test_bootmgr as tb  # noqa: E402
from ptyharness import PtyProgram, plain_env  # noqa: E402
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


def preview_in_pty(img, out):
    """`varno --preview` in a pseudo-terminal of its own that answers
    nothing, its standard output in the file `out`."""
    return PtyProgram(["/bin/sh", "-c", 'exec "$0" --preview --disk="$1" >"$2"', VARNO, img, out],
                      env=plain_env("xterm-256color"))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def hang_up(run, seconds):
    """Closes the terminal; the exit code when the program ended within
    `seconds`, else None (then it is killed)."""
    os.close(run.fd)
    run.closed = True
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pid, status = os.waitpid(run.pid, os.WNOHANG)
        if pid:
            run.status = status
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.005)
    run.kill()
    return None


class PreviewEndings(unittest.TestCase):
    """Every end on every track, good or damaged, and the CPU it takes while
    it waits."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varno-preview-endings-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        good = plain_disk(self.dir)
        env = {k: v for k, v in os.environ.items() if k != "TERM"}
        subprocess.run([VARNO, "--disk=" + good, "--floppy=" + self.dir, "/FASTINST"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env, check=True)
        self.tracks = {"good": good}
        for name, offset, data in (
                ("main image jmp $", 10 * 512, b"\xeb\xfe"),
                ("screen block of FFh", 2 * 512, b"\xff" * (8 * 512)),
                ("sector 1 jmp $", 0, b"\xeb\xfe")):
            img = os.path.join(self.dir, name.replace(" ", "_").replace("$", "loop") + ".img")
            shutil.copyfile(good, img)
            tb.write_at(img, offset, data)
            self.tracks[name] = img

    def test_every_end_within_half_a_second(self):
        endings = [("SIGINT", 130), ("SIGTERM", 143), ("SIGHUP", 129), ("Ctrl+C", 130),
                   ("hang-up", None)]
        counts = {}
        for track, img in self.tracks.items():
            for ending, code in endings:
                what = "%s, %s" % (track, ending)
                out = os.path.join(self.dir, "out")
                run = preview_in_pty(img, out)
                run.pump(0.4)  # the boot code runs (and the damaged one does its worst)
                self.assertIsNone(run.status, what + ": ended by itself")
                if ending == "hang-up":
                    got = hang_up(run, 0.5)
                else:
                    if ending == "Ctrl+C":
                        run.send(b"\x03")
                    else:
                        os.kill(run.pid, getattr(signal, ending))
                    got = run.end(0.5)
                self.assertIsNotNone(got, what + ": still running half a second later")
                if code is None:
                    # the terminal's end sends SIGHUP; without it the closed
                    # terminal alone ends it
                    self.assertIn(got, (129, 130), what)
                else:
                    self.assertEqual(got, code, what)
                    self.assertIn(b"\x1b[?1049l", run.output, what + ": the terminal kept")
                with open(out) as f:
                    self.assertEqual(f.read(), "", what + ": printed a start")
                counts[track] = counts.get(track, 0) + 1
        self.assertEqual(counts, {t: len(endings) for t in self.tracks})

    def test_no_cpu_while_it_waits(self):
        # The menu waits with its countdown running; a track that only loops
        # waits for ever: both sleep from tick to tick.
        for track in ("good", "main image jmp $", "sector 1 jmp $"):
            run = preview_in_pty(self.tracks[track], os.path.join(self.dir, "out"))
            run.pump(0.5)
            before, start = cpu_seconds(run.pid), time.monotonic()
            run.pump(1.0)
            share = (cpu_seconds(run.pid) - before) / (time.monotonic() - start)
            os.kill(run.pid, signal.SIGTERM)
            self.assertEqual(run.end(2.0), 143, track)
            self.assertLess(share, 0.2, "%s: %.0f %% of a core while it waits" % (track, 100 * share))

    def test_a_jump_to_itself_in_sector_1_starts_nothing(self):
        check = listing(self.tracks["sector 1 jmp $"])
        self.assertEqual((check["reaches"], check["reason"]),
                         ("nothing", "the boot code loops at 07C00h for good (a hang)"))
        text = subprocess.run([VARNO, "--list", "--disk=" + self.tracks["sector 1 jmp $"]],
                              stdout=subprocess.PIPE, text=True, check=True).stdout
        self.assertIn("Boot check: reaches nothing: the boot code loops at 07C00h", text)
        self.assertEqual(listing(self.tracks["main image jmp $"])["reason"],
                         "the boot code loops at 0B000h for good (a hang)")


def main():
    if not shutil.which("tmux"):
        print("tmux not found: skipped")
        sys.exit(77)
    unittest.main()


if __name__ == "__main__":
    main()
