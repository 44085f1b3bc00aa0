#!/usr/bin/env python3
"""The real program as a Linux user meets it in a terminal: start-up in a
plain pseudo-terminal without waiting queries, no wake-ups while idle,
Ctrl+C and F10, SIGTERM (idle and during a slowed-down install), the same
characters under LANG=C as under C.UTF-8, plain forms on a terminal without
UTF-8, 80 x 24 without the caption row, and the note below 80 x 24 (at
start and while running).

usage: test_terminal.py VARNO_BINARY SLOW_WRITE_LIBRARY [unittest args]
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2eutil import make_image, sfdisk_dump, track  # noqa: E402
from ptyharness import PtyProgram, context_switches, visible  # noqa: E402
from tmuxharness import Session  # noqa: E402

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))
SLOW_WRITE = os.path.abspath(os.environ.get("VARNO_SLOW_WRITE_LIB") or sys.argv.pop(1))
MIB = 1 << 20

# Queries after which a terminal program waits for an answer.
WAITING_QUERIES = {
    "answerback (ENQ)": re.compile(rb"\x05"),
    "secondary device attributes": re.compile(rb"\x1b\[>0?c"),
    "xterm font": re.compile(rb"\x1b\]50;\?"),
    "xterm title": re.compile(rb"\x1b\[21t"),
    "palette": re.compile(rb"\x1b\]4;\d+;\?"),
}
class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="terminal-e2e-")
        self.dir = self.tmp.name
        self.img = os.path.join(self.dir, "disk.img")
        self.floppy = os.path.join(self.dir, "A")
        os.mkdir(self.floppy)

    def tearDown(self):
        self.tmp.cleanup()

    def argv(self):
        return [VARNO, "--disk=" + self.img, "--floppy=" + self.floppy]

    def session(self, env=None, width=80, height=25, preload=None):
        command = " ".join("'%s'" % a for a in self.argv())
        if preload:
            command = "env LD_PRELOAD='%s' %s" % (preload, command)
        return Session(command + " 2>'%s'" % os.path.join(self.dir, "stderr.txt"),
                       env=env, width=width, height=height, cwd=self.dir)

    def program_pid(self, s):
        pane = int(s._tmux("display-message", "-p", "-t", s.name, "#{pane_pid}").strip())
        deadline = time.time() + 5
        while time.time() < deadline:
            for line in subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(pane)],
                                       capture_output=True, text=True).stdout.splitlines():
                pid, comm = line.split(None, 1)
                if comm.strip() == "varno":
                    return int(pid)
            for line in subprocess.run(["ps", "-o", "pid=", "--ppid", str(pane)],
                                       capture_output=True, text=True).stdout.split():
                # env(1) in between: its child is the program
                for sub in subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", line],
                                          capture_output=True, text=True).stdout.splitlines():
                    pid, comm = sub.split(None, 1)
                    if comm.strip() == "varno":
                        return int(pid)
            time.sleep(0.05)
        self.fail("no varno process under the pane")

    def pane_flags(self, s):
        return s._tmux("display-message", "-p", "-t", s.name,
                       "#{alternate_on} #{mouse_any_flag} #{cursor_flag}").split()

    # -- start-up -----------------------------------------------------------
    def test_start_sends_no_query_that_waits(self):
        make_image(self.img, 64 * MIB)
        for term in ("linux", "xterm-256color", "tmux-256color", "xterm", "screen"):
            with self.subTest(term=term):
                t = PtyProgram(self.argv(), term)
                try:
                    self.assertTrue(t.wait_for(b"Statusbericht"), t.output[-400:])
                    for name, pattern in WAITING_QUERIES.items():
                        self.assertIsNone(pattern.search(t.output), "%s sent under TERM=%s" % (name, term))
                    # line drawing and the umlauts arrive as such
                    text = visible(t.output).decode("utf-8", "replace")
                    self.assertIn("Löschen", text)
                    self.assertTrue("┌" in text or "\x1b(0" in t.output.decode("latin-1"), term)
                finally:
                    t.kill()

    def test_the_linux_console_palette_goes_to_the_linux_console_only(self):
        # ESC ] P sets a colour on the Linux console; another terminal prints
        # it or takes it for something else. A terminal whose entry or family
        # has a palette sequence of its own gets that one.
        make_image(self.img, 64 * MIB)
        linux_palette = re.compile(rb"\x1b\]P[0-9a-fA-F]{7}")
        osc4 = re.compile(rb"\x1b\]4;\d+;rgb:")
        for term, linux_seen, osc4_seen in (
                ("linux", True, False), ("vt100", False, False), ("vt220", False, False),
                ("dumb", False, False), ("no-such-terminal", False, False),
                ("rxvt", False, False), ("xterm", False, True), ("xterm-256color", False, True)):
            with self.subTest(term=term):
                t = PtyProgram(self.argv(), term)
                try:
                    t.wait_for(b"Statusbericht", timeout=5)
                    os.kill(t.pid, signal.SIGTERM)
                    t.end(timeout=10)  # and what it sends on the way out
                finally:
                    t.kill()
                self.assertEqual(bool(linux_palette.search(t.output)), linux_seen, t.output[:300])
                self.assertEqual(bool(osc4.search(t.output)), osc4_seen, t.output[:300])

    def test_idle_program_does_not_wake_up(self):
        make_image(self.img, 64 * MIB)
        t = PtyProgram(self.argv(), "xterm-256color")
        try:
            self.assertTrue(t.wait_for(b"Statusbericht"))
            time.sleep(0.5)
            before = context_switches(t.pid)
            time.sleep(5)
            woke = context_switches(t.pid) - before
            print("idle wake-ups over 5 s: %d" % woke, file=sys.stderr)
            self.assertLess(woke, 5)
        finally:
            t.kill()

    # -- leaving ------------------------------------------------------------
    def test_ctrl_c_and_f10_ask_the_leave_question(self):
        make_image(self.img, 64 * MIB, "label: dos\n2048,40960,83\n")
        with self.session() as s:
            s.past_info_pages()
            s.key("C-c")
            s.wait_for("Programm verlassen?")
            s.key("n")
            s.wait_for("Programm verlassen?", gone=True)
            s.key("F10")
            s.wait_for("Programm verlassen?")
            s.key("j")
            self.assertEqual(s.exit_status(), 0)

    def test_sigterm_while_idle_restores_the_terminal(self):
        make_image(self.img, 64 * MIB)
        with self.session() as s:
            s.past_info_pages()
            self.assertEqual(self.pane_flags(s)[:2], ["1", "1"])  # alternate screen, mouse
            os.kill(self.program_pid(s), signal.SIGTERM)
            self.assertEqual(s.exit_status(), 143)
            # back on the normal screen, mouse reporting off
            self.assertEqual(self.pane_flags(s)[:2], ["0", "0"])
            self.assertNotIn("Statusbericht", s.screen())

    def test_sighup_and_sigint_end_with_their_codes(self):
        make_image(self.img, 64 * MIB)
        for sig in (signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig=sig), self.session() as s:
                s.past_info_pages()
                os.kill(self.program_pid(s), sig)
                self.assertEqual(s.exit_status(), 128 + sig)

    def test_sigterm_during_install_takes_effect_after_it(self):
        make_image(self.img, 64 * MIB, "label: dos\n2048,40960,83,*\n")
        before = track(self.img)
        installed = os.path.join(self.dir, "reference.img")
        subprocess.run(["cp", "--sparse=always", self.img, installed], check=True)
        ref_floppy = os.path.join(self.dir, "B")
        os.mkdir(ref_floppy)
        ref = Session("'%s' --disk='%s' --floppy='%s' /FASTINST" % (VARNO, installed, ref_floppy),
                      cwd=self.dir)
        try:
            self.assertEqual(ref.exit_status(timeout=60), 0)
        finally:
            ref.close()
        complete = track(installed)
        self.assertTrue(complete != before, "/FASTINST wrote nothing")
        mark = os.path.join(self.dir, "writing")
        env = {"VARNO_SLOW_WRITE_SUFFIX": "/disk.img", "VARNO_SLOW_WRITE_MS": "150",
               "VARNO_SLOW_WRITE_MARK": mark}
        with self.session(env=env, preload=SLOW_WRITE) as s:
            s.past_info_pages()
            pid = self.program_pid(s)
            s.key("i")
            s.wait_for("formatierte Diskette ein.")
            s.key("Enter")
            deadline = time.time() + 20
            while not os.path.exists(mark) and time.time() < deadline:
                time.sleep(0.01)
            self.assertTrue(os.path.exists(mark), "the install never wrote the disk")
            os.kill(pid, signal.SIGTERM)
            self.assertEqual(s.exit_status(timeout=60), 143)
            self.assertEqual(self.pane_flags(s)[0], "0")
        after = track(self.img)
        self.assertTrue(after in (before, complete), "the track is neither the old one nor whole")
        self.assertTrue(after == complete, "the install that had begun was not completed")

    def test_a_slow_write_shows_what_is_written_until_it_ends(self):
        """A write of the table that takes 1.5 s: the notice says so from
        about 0.3 s on and goes when the write has ended, the new table on
        the screen."""
        make_image(self.img, 64 * MIB, "label: dos\n2048,40960,83\n")
        env = {"VARNO_SLOW_WRITE_SUFFIX": "/disk.img", "VARNO_SLOW_WRITE_MS": "1500"}
        with self.session(env=env, preload=SLOW_WRITE) as s:
            s.past_info_pages()
            s.key("M-p", "Down", "Down")        # the partition, behind the free row
            started = time.monotonic()
            s.key("s")                           # Start festl.
            screen = s.wait_for("Schreibe die Partitionstabelle", timeout=1.4)
            self.assertLess(time.monotonic() - started, 1.4, "shown while writing")
            self.assertIn("•│1│Linux", screen, "the old table while it is written")
            screen = s.wait_for("Schreibe die Partitionstabelle", gone=True)
            self.assertGreater(time.monotonic() - started, 1.4)
            s.wait_for("A│1│Linux")
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        self.assertTrue(sfdisk_dump(self.img)[1][3])

    # -- messages -------------------------------------------------------------
    def test_stderr_and_help_speak_one_language_per_run(self):
        """English by default, German from the catalogue beside the program."""
        def run(lang, *args):
            env = dict(os.environ, LANG=lang, LC_ALL="", LANGUAGE="")
            return subprocess.run([VARNO, *args], env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=30)
        english, german = run("C.UTF-8", "--help"), run("de_DE.UTF-8", "--help")
        self.assertTrue(english.stdout.startswith("Usage: varno"), english.stdout[:80])
        self.assertTrue(german.stdout.startswith("Aufruf: varno"), german.stdout[:80])
        self.assertEqual(english.stdout.count("\n"), german.stdout.count("\n"))
        self.assertNotIn("Usage", german.stdout)
        r = run("de_DE.UTF-8", "--bogus")
        self.assertTrue(r.stderr.endswith("„varno --help“ gibt weitere Auskunft.\n"), r.stderr)
        make_image(self.img, 64 * MIB)
        r = run("C", "--disk=" + self.img)  # no terminal on standard input
        self.assertIn("varno: no terminal", r.stderr)
        r = run("de_DE.UTF-8", "--disk=" + self.img)
        self.assertIn("varno: Kein Terminal", r.stderr)

    def test_refusal_after_the_terminal_check_speaks_the_same_language(self):
        """A line the program leaves on stderr once it has the terminal
        (here /FASTINST refusing to overwrite a foreign loader's sector)."""
        make_image(self.img, 64 * MIB, "label: dos\n2048,8192,83\n")
        with open(self.img, "r+b") as f:
            f.seek(512)
            f.write(bytes((i * 7 + 3) & 0xFF for i in range(512)))
        before = track(self.img)
        texts = {}
        for lang in ("C.UTF-8", "de_DE.UTF-8"):
            command = " ".join("'%s'" % a for a in self.argv() + ["/FASTINST"])
            err = os.path.join(self.dir, "stderr-%s.txt" % lang)
            with Session(command + " 2>'%s'" % err, env={"LANG": lang, "LC_ALL": "", "LANGUAGE": ""},
                         cwd=self.dir) as s:
                self.assertEqual(s.exit_status(), 1)
            with open(err, encoding="utf-8") as f:
                texts[lang] = f.read()
        self.assertIn("varno: /FASTINST refused: sector 2 of the first track", texts["C.UTF-8"])
        self.assertIn("varno: /FASTINST abgelehnt: Sektor 2 der ersten Spur", texts["de_DE.UTF-8"])
        self.assertNotIn("refused", texts["de_DE.UTF-8"])
        self.assertEqual(track(self.img), before)

    # -- characters ---------------------------------------------------------
    def test_lang_c_shows_the_same_characters_as_c_utf8(self):
        make_image(self.img, 64 * MIB, "label: dos\n2048,40960,83\n")
        screens = {}
        for lang in ("C.UTF-8", "C"):
            with self.session(env={"LANG": lang, "LC_ALL": ""}) as s:
                screens[lang] = s.past_info_pages()
                time.sleep(0.3)
                screens[lang] = s.screen()
        self.assertIn("Größe", screens["C"])
        self.assertIn("┌", screens["C"])
        self.assertEqual(screens["C"], screens["C.UTF-8"])

    def test_terminal_without_utf8_shows_plain_forms(self):
        # A VT100 under "C" has its line-drawing set but no umlauts: the
        # texts come in their plain form, never as bytes it cannot show.
        make_image(self.img, 64 * MIB, "label: dos\n2048,40960,83\n")
        with self.session(env={"TERM": "vt100", "LANG": "C", "LC_ALL": ""}) as s:
            s.past_info_pages()
            time.sleep(0.3)
            screen = s.screen()
        for text in ("Loeschen", "Groesse", "Boot-Menue", "* Die Festplatte"):
            self.assertIn(text, screen)
        self.assertNotIn("Lschen", screen)
        self.assertNotIn("?", screen)
        self.assertTrue(all(" " <= ch <= "~" for ch in screen.replace("\n", "")), screen)
        # The longer caption still fits its button: the frame's right edge
        # (ACS "x" under the corner "k" above it) stays in its column.
        lines = screen.splitlines()
        y = next(i for i, line in enumerate(lines) if "Loeschen" in line)
        right = lines[y].index("Loeschen") + len("Loeschen")
        right += len(lines[y][right:]) - len(lines[y][right:].lstrip(" "))
        self.assertEqual(lines[y][right], "x", lines[y])
        self.assertEqual(lines[y - 1][right], "k", lines[y - 1])

    # -- mouse, selection, focus -------------------------------------------
    def click(self, s, x, y):
        """A left click in SGR mouse encoding at screen cell x, y (0-based)."""
        for final in "Mm":
            s._tmux("send-keys", "-t", s.name, "-l", "\x1b[<0;%d;%d%s" % (x + 1, y + 1, final))
            time.sleep(0.05)
        time.sleep(0.25)

    def where(self, screen, text):
        for y, line in enumerate(screen.splitlines()):
            if text in line:
                return line.index(text), y
        self.fail("%r not on the screen" % text)

    def list_lines(self, s):
        """The list's rows as drawn, with their colours (inside its frame)."""
        lines = s._tmux("capture-pane", "-e", "-p", "-t", s.name).splitlines()
        return [line for line in lines[4:11]]

    @staticmethod
    def background_at(line, text):
        """The background colour code (SGR 40-47, 100-107) in force where
        text starts in a line captured with its colours."""
        bg = None
        for m in re.finditer(r"\x1b\[([0-9;]*)m", line[:line.index(text)]):
            for code in (m.group(1) or "0").split(";"):
                if code == "0" or code == "49":
                    bg = None
                elif code.isdigit() and (40 <= int(code) <= 47 or 100 <= int(code) <= 107):
                    bg = int(code)
        return bg

    def chosen_rows(self, s, text):
        return [r for r in self.list_lines(s) if text in r and self.background_at(r, text) in (44, 46)]

    def test_mouse_chooses_a_row_and_presses_framed_buttons(self):
        make_image(self.img, 64 * MIB, "label: dos\n2048,40960,83\n")
        with self.session() as s:
            screen = s.past_info_pages()
            self.click(s, *self.where(screen, "Linux"))
            self.click(s, *self.where(screen, "Löschen"))  # inside the "Partition" frame
            s.wait_for("Sind Sie sicher, daß Sie die ausgewählte")
            s.key("n")
            s.wait_for("Sind Sie sicher", gone=True)
            self.click(s, *self.where(screen, "Installieren"))  # inside "Boot-Menü"
            s.wait_for("formatierte Diskette ein.")

    def wheel(self, s, x, y, down):
        """One notch of the wheel (SGR buttons 64 up, 65 down) over cell x, y."""
        s._tmux("send-keys", "-t", s.name, "-l", "\x1b[<%d;%d;%dM" % (65 if down else 64, x + 1, y + 1))
        time.sleep(0.3)

    def test_wheel_scrolls_the_list_and_the_status_pane(self):
        # Four partitions with gaps: nine rows, more than the list shows.
        make_image(self.img, 64 * MIB, "label: dos\n2048,8192,83\n20480,8192,7\n"
                                       "40960,8192,6\n61440,8192,b\n")
        with self.session() as s:
            screen = s.past_info_pages()
            self.assertIn("992.500 KB", s.screen().splitlines()[4])
            list_at = self.where(screen, "Linux")
            self.wheel(s, *list_at, down=True)
            lines = s.screen().splitlines()
            self.assertNotIn("992.500 KB", "\n".join(lines[4:11]), "the list did not scroll")
            self.assertIn("29.984 MB", "\n".join(lines[4:11]))
            for _ in range(3):
                self.wheel(s, *list_at, down=False)
            self.assertIn("992.500 KB", s.screen().splitlines()[4], "the list did not scroll back")
            # The status pane: its first line goes out at the top and comes back.
            pane_at = self.where(screen, "63.984 MByte")
            first = "■ Die Festplatte hat eine Größe von"
            top = pane_at[1] - 1
            self.assertIn(first, s.screen().splitlines()[top])
            self.wheel(s, *pane_at, down=True)
            lines = s.screen().splitlines()
            self.assertNotIn(first, lines[top], "the status pane did not scroll")
            self.assertIn("63.984 MByte", lines[top])
            self.wheel(s, *pane_at, down=False)
            self.assertIn(first, s.screen().splitlines()[top])

    def test_no_row_looks_chosen_when_none_is(self):
        make_image(self.img, 64 * MIB, "label: dos\n2048,40960,7\n")
        with self.session() as s:
            s.past_info_pages()
            for text in ("HPFS", "Freier Speicher"):
                self.assertEqual(self.chosen_rows(s, text), [])
            s.key("l")  # Löschen without a choice: the box says so
            s.wait_for("Wählen Sie zuerst eine bestehende Partition")
            s.key("Enter")
            s.wait_for("Wählen Sie zuerst", gone=True)
            s.key("p", "Down", "Down")  # the list, its first row, then the partition's
            self.assertEqual(len(self.chosen_rows(s, "HPFS")), 1, self.list_lines(s))
            s.key("v")  # hide it: the refresh leaves no row chosen again
            s.wait_for("Vstk. HPFS")
            time.sleep(0.3)
            self.assertEqual(self.chosen_rows(s, "HPFS"), [])
            self.assertEqual(self.chosen_rows(s, "Freier Speicher"), [])

    def test_status_pane_shows_its_focus(self):
        make_image(self.img, 64 * MIB)
        with self.session() as s:
            s.past_info_pages()

            def arrow_line():
                lines = s._tmux("capture-pane", "-e", "-p", "-t", s.name).splitlines()
                return [l for l in lines if "■ Abbild:" in l][0]  # the pane's first row
            self.assertNotEqual(self.background_at(arrow_line(), "▲"), 44)
            screen = s.screen()
            self.click(s, *self.where(screen, "Die Festplatte hat"))  # the pane takes the focus
            self.assertEqual(self.background_at(arrow_line(), "▲"), 44)
            s.key("Tab")  # and gives it up
            time.sleep(0.3)
            self.assertNotEqual(self.background_at(arrow_line(), "▲"), 44)

    # -- size ---------------------------------------------------------------
    def title(self, s):
        return s._tmux("display-message", "-p", "-t", s.name, "#{pane_title}").strip()

    def open_sizer(self, s):
        s.key("p", "Down", "Up", "n")  # the free row, "&Neu"
        return s.wait_for("Wieviele MByte soll die neue").splitlines()

    def test_80x24_shows_the_main_window_without_its_caption_row(self):
        """With 24 rows every row of the main window stands one row higher
        than with 25: the caption row is left out (the caption is the
        terminal's title meanwhile) and the top border takes the empty first
        inside row. A centred box stays centred. Back at 25 rows the layout
        and the title are as before; so at a start with 24 rows."""
        make_image(self.img, 64 * MIB)
        with self.session() as s:
            before = self.title(s)
            s.past_info_pages()
            time.sleep(0.3)
            full = s.screen().splitlines()
            self.assertIn("VARNO 6.3", full[0])
            self.assertEqual(full[1], "│" + " " * 78 + "│")
            sizer = self.open_sizer(s)
            self.assertIn("VARNO 6.3", sizer[2], "(25 - 21) / 2")
            s.key("Escape")
            s.wait_for("Wieviele MByte", gone=True)

            s._tmux("resize-window", "-t", s.name, "-x", "80", "-y", "24")
            compact = s.wait_for("┌" + "─" * 78 + "┐").splitlines()
            self.assertEqual(compact[0], "┌" + "─" * 78 + "┐")
            self.assertEqual(compact[1:24], full[2:25])
            self.assertEqual(self.title(s), "VARNO 6.3")
            sizer = self.open_sizer(s)
            self.assertIn("VARNO 6.3", sizer[1], "(24 - 21) / 2")
            self.assertIn("└" + "─" * 36 + "┘", sizer[21])
            s.key("Escape")
            s.wait_for("Wieviele MByte", gone=True)

            s._tmux("resize-window", "-t", s.name, "-x", "80", "-y", "25")
            s.wait_for("VARNO 6.3")
            time.sleep(0.3)
            self.assertEqual(s.screen().splitlines(), full)
            self.assertEqual(self.title(s), before)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

        with self.session(height=24) as s:
            s.past_info_pages()
            time.sleep(0.3)
            self.assertEqual(s.screen().splitlines(), compact)
            self.assertEqual(self.title(s), "VARNO 6.3")
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
            self.assertEqual(self.title(s), before, "the title is given back at the end")

    def test_a_larger_terminal_shows_the_window_in_its_middle(self):
        """In 200 x 50 the 80 x 25 window stands at column 60, row 12, its
        boxes and the mouse with it; resized, it moves to the new middle
        (the top left corner of 80 x 25)."""
        make_image(self.img, 64 * MIB)
        with self.session(width=200, height=50) as s:
            screen = s.past_info_pages()
            lines = screen.splitlines()
            self.assertIn("VARNO 6.3", lines[12][60:140])
            self.assertEqual(lines[12][:60].strip(), "")
            self.assertEqual((lines[36][60], lines[36][139]), ("└", "┘"))
            self.assertEqual(lines[37:], [""] * (len(lines) - 37))
            self.assertTrue(all(line[:60].strip() == "" for line in lines), screen)
            s.key("i")                          # the floppy question, in the middle too
            box = s.wait_for("formatierte Diskette ein.").splitlines()
            row = [r for r, line in enumerate(box) if "formatierte Diskette ein." in line][0]
            self.assertTrue(14 < row < 34, row)
            s.key("Escape")
            s.wait_for("formatierte Diskette ein.", gone=True)
            for width, height, column, row in ((80, 25, 0, 0), (120, 31, 20, 3)):
                s._tmux("resize-window", "-t", s.name, "-x", str(width), "-y", str(height))
                time.sleep(0.5)
                lines = s.wait_for("Statusbericht").splitlines()
                self.assertIn("VARNO 6.3", lines[row][column:column + 80], "\n".join(lines))
                self.assertEqual((lines[row + 24][column], lines[row + 24][column + 79]),
                                 ("└", "┘"), "\n".join(lines))
            self.click(s, *self.where(s.screen(), "Beenden"))  # the mouse finds the button
            self.assertEqual(s.exit_status(), 0)

    def test_79x24_at_start_waits_for_a_larger_window(self):
        """Too small at start: the note stands, keys typed meanwhile are
        dropped and nothing is created yet; at 80 x 24 the program starts.
        SIGINT (Ctrl+C) while the note stands ends it with 130."""
        env = {"VARNO_DISK": "", "VARNO_FLOPPY": self.floppy}
        default = os.path.join(self.dir, "varno-disk.img")
        command = "'%s' 2>'%s'" % (VARNO, os.path.join(self.dir, "stderr.txt"))
        with Session(command, env=env, width=79, height=24, cwd=self.dir) as s:
            s.wait_for("Terminal zu klein: 79x24, mindestens 80x24")
            s.key("Escape", "d", "Enter")
            time.sleep(0.5)
            self.assertFalse(os.path.exists(default), "made before the window can start")
            self.assertFalse(os.path.exists(s.status_file), "the program ended")
            s._tmux("resize-window", "-t", s.name, "-x", "80", "-y", "24")
            s.past_info_pages()  # the keys typed blindly answered none of them
            self.assertTrue(os.path.exists(default))
            s.key("d")
            self.assertEqual(s.exit_status(), 0)
        os.unlink(default)
        with Session(command, env=env, width=40, height=10, cwd=self.dir) as s:
            s.wait_for("Terminal zu klein")
            # As Ctrl+C sends it, to the program alone (the test's shell
            # around it would end too).
            os.kill(self.program_pid(s), signal.SIGINT)
            self.assertEqual(s.exit_status(), 130)
        self.assertFalse(os.path.exists(default))

    def test_resizing_below_80x24_and_back(self):
        make_image(self.img, 64 * MIB)
        with self.session() as s:
            s.past_info_pages()
            for _ in range(3):
                for w, h in ((1, 1), (40, 10), (79, 25), (80, 23), (80, 24)):
                    s._tmux("resize-window", "-t", s.name, "-x", str(w), "-y", str(h))
                    if h == 24:
                        s.wait_for("Statusbericht")
                    elif w >= 20:
                        s.wait_for("Terminal zu klein")
                    else:
                        time.sleep(0.2)
                s._tmux("resize-window", "-t", s.name, "-x", "80", "-y", "25")
                screen = s.wait_for("VARNO 6.3")
                self.assertNotIn("Terminal zu klein", screen)
                self.assertIn("Konfiguration und Verwaltung", screen)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

    def test_input_while_too_small_is_dropped(self):
        """Keys and clicks typed blindly while the note stands reach no
        button; the program carries on once the terminal is large again."""
        make_image(self.img, 64 * MIB)
        before = track(self.img)
        with self.session() as s:
            screen = s.past_info_pages()
            install_at = self.where(screen, "Installieren")
            s._tmux("resize-window", "-t", s.name, "-x", "79", "-y", "24")
            s.wait_for("Terminal zu klein")
            s.key("i", "d", "Enter")
            self.click(s, *install_at)
            time.sleep(0.5)
            s._tmux("resize-window", "-t", s.name, "-x", "80", "-y", "25")
            s.wait_for("Statusbericht")
            time.sleep(0.5)
            screen = s.screen()
            self.assertIn("Konfiguration und Verwaltung", screen)
            self.assertNotIn("Diskette", screen)
            self.assertNotIn("Installation", screen)
            self.assertNotIn("Terminal zu klein", screen)
            self.assertEqual(track(self.img), before)
            self.assertFalse(os.path.exists(s.status_file) and open(s.status_file).read().strip(),
                             "the program ended")
            s.key("d")  # the keyboard works again
            self.assertEqual(s.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
