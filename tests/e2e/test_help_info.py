#!/usr/bin/env python3
"""The info pages and the online help in the real program on a real
terminal (tmux): the pages at a start without boot manager, "Abbrechen"
ending the program, the help window where its layout puts it on the
screen, its topics and its read-only text.

usage: test_help_info.py VARNO_BINARY [unittest args]
"""
import os
import shlex
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxharness import Session  # noqa: E402

VARNO = os.path.abspath(os.environ.get("VARNO_BIN") or sys.argv.pop(1))
MIB = 1 << 20
PAGE = "Info zu VARNO 6.3, Seite %d von 4"
LAST_TOPIC = "♦Tipp: Einrichten von mehr als 4 Systemen"


class HelpInfoTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="help-e2e-")
        self.dir = self.tmp.name
        # An empty table with its signature: no question before the pages.
        self.img = os.path.join(self.dir, "disk.img")
        with open(self.img, "wb") as f:
            f.truncate(64 * MIB)
            f.seek(510)
            f.write(b"\x55\xaa")

    def tearDown(self):
        self.tmp.cleanup()

    def start(self):
        command = "%s --disk=%s --floppy=%s 2>%s" % (
            shlex.quote(VARNO), shlex.quote(self.img), shlex.quote(self.dir),
            shlex.quote(os.path.join(self.dir, "stderr.txt")))
        return Session(command, cwd=self.dir)

    def through_pages(self, s):
        for page in range(1, 5):
            s.wait_for(PAGE % page)
            s.key("Enter")
        s.wait_for(PAGE % 4, gone=True)

    def test_start_shows_the_pages_before_the_main_window_takes_input(self):
        with self.start() as s:
            screen = s.wait_for(PAGE % 1)
            self.assertIn("Werkzeug zum Einteilen einer Festplatte", screen)
            # The main window's hot keys do not reach it while a page is up.
            s.key("h")
            s.key("d")
            screen = s.screen()
            self.assertIn(PAGE % 1, screen)
            self.assertNotIn("Thema:", screen)
            for page in range(1, 5):
                s.wait_for(PAGE % page)
                s.key("Enter")
            screen = s.wait_for(PAGE % 4, gone=True)
            self.assertNotIn("Thema:", screen, "the keys typed meanwhile are gone")
            self.assertIn("Statusbericht", screen)
            # "Inf&o" shows the four pages again and returns.
            s.key("o")
            self.through_pages(s)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

    def test_abbrechen_on_page_one_and_on_page_four_ends_the_program(self):
        for page in (1, 4):
            with self.start() as s:
                for p in range(1, page):
                    s.wait_for(PAGE % p)
                    s.key("Enter")
                s.wait_for(PAGE % page)
                s.key("Tab")  # to "Abbrechen"
                s.key("Enter")
                self.assertEqual(s.exit_status(), 0, "page %d" % page)
        # Escape answers "Abbrechen" as well.
        with self.start() as s:
            s.wait_for(PAGE % 1)
            s.key("Escape")
            self.assertEqual(s.exit_status(), 0)

    def test_help_window_as_laid_out(self):
        # 22 rows x 76 columns at the top left; a control at row r, column c
        # of the window stands at screen row r + 1, column c + 1 (the title
        # row and the border before it), inside a frame one more each way.
        with self.start() as s:
            self.through_pages(s)
            s.key("h")
            lines = s.wait_for("Thema:").split("\n")
            cell = lambda r, c, n=1: lines[r][c:c + n]  # noqa: E731
            self.assertIn("Hilfe", cell(0, 0, 76))
            self.assertEqual((cell(21, 0), cell(21, 75)), ("└", "┘"))
            for r in range(1, 21):
                self.assertEqual((cell(r, 0), cell(r, 75)), ("│", "│"), "row %d" % r)
            # The frame: rows 0-2, columns 1-68.
            self.assertEqual((cell(1, 2), cell(1, 69), cell(3, 2), cell(3, 69)),
                             ("┌", "┐", "└", "┘"))
            self.assertEqual(cell(1, 3, 66), "─" * 66)
            # In it the label at 0, 0 (6 wide) and the list at 0, 7 (59 wide):
            # the chosen title from the list's first column.
            self.assertEqual(cell(2, 3, 7), "Thema: ")
            self.assertTrue(cell(2, 10, 57).startswith("♦Vorwort"), cell(2, 10, 59))
            self.assertEqual((cell(2, 67), cell(2, 68), cell(2, 69)), (" ", "▼", "│"))
            # The button at 0, 70, 3 x 4.
            self.assertEqual([cell(r, 71, 4) for r in (1, 2, 3)], ["┌──┐", "│OK│", "└──┘"])
            # The text at 3, 1: 17 rows x 73 columns, its scroll bar the last.
            self.assertTrue(cell(4, 2, 72).startswith("-" * 65), cell(4, 2, 72))
            self.assertEqual((cell(4, 74), cell(20, 74)), ("▲", "▼"))
            for r in range(4, 21):
                self.assertEqual((cell(r, 1), cell(r, 75)), (" ", "│"), "row %d" % r)
            s.key("Tab", "Enter")
            s.wait_for("Thema:", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

    def test_help_topics_scroll_and_read_only_text(self):
        with self.start() as s:
            self.through_pages(s)
            s.key("h")
            screen = s.wait_for("Thema:")
            lines = screen.split("\n")
            self.assertIn("♦Vorwort - (oder) - Bevor es zu spät ist ...", lines[2])
            self.assertIn("-" * 65, lines[4])
            self.assertIn("Der Boot-Manager VARNO 6.3", lines[5])
            # Typing into the text changes nothing.
            s.type("xyz")
            s.key("Enter")
            self.assertEqual(s.screen(), screen)
            # The last topic: its title on the top line of the text box.
            s.key("Tab", "Tab", "End")
            screen = s.wait_for(LAST_TOPIC + " ")
            lines = screen.split("\n")
            self.assertIn(LAST_TOPIC, lines[2], "the list shows the chosen topic")
            self.assertEqual(lines[4][2:2 + len(LAST_TOPIC)], LAST_TOPIC, screen)
            # Back up one topic by one key: its title on top.
            s.key("Up")
            screen = s.wait_for("♦Wissen: Rücksicht auf Abwärtskompatibilitäten")
            self.assertIn("♦Wissen: Rücksicht auf Abwärtskompatibilitäten", screen.split("\n")[4])
            # The whole text can be read down to its end.
            s.key("Tab")  # from the list to the text box
            s.key("End")
            s.wait_for("((wird fortgesetzt ...))")
            # OK closes the window; the main window is back.
            s.key("Tab", "Enter")
            screen = s.wait_for("Thema:", gone=True)
            self.assertIn("Statusbericht", screen)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

    def test_titles_whole_and_the_text_one_blank_before_its_bar(self):
        with self.start() as s:
            self.through_pages(s)
            s.key("h")
            lines = s.wait_for("Thema:").split("\n")
            bar = lines[4].index("▲")
            self.assertEqual(lines[20][bar], "▼")
            # Every row of the whole text, page by page: the column before
            # the bar stays blank, and the text does reach the column before.
            s.key("Tab", "Tab", "Tab")            # to the text box
            reached, pages = False, 0
            while True:
                lines = s.lines()
                for r in range(4, 21):
                    self.assertEqual(lines[r][bar - 1], " ", "row %d:\n%s" % (r, "\n".join(lines)))
                    reached = reached or lines[r][bar - 2] != " "
                if "((wird fortgesetzt ...))" in "\n".join(lines) or pages > 80:
                    break
                s.key("NPage")
                pages += 1
            self.assertTrue(reached, "no row runs to the margin")
            self.assertLess(pages, 80)
            # The open topic list: the long titles whole.
            s.key("BTab")                         # back to the topic list
            s.key("F4")
            s.wait_for("♦Einführung: Anwendungsbeispiele")
            s.key("NPage", "NPage")
            screen = s.wait_for("♦Anleitung: Mit VARNO Partitionen im Bootmenü verschieben ")
            self.assertIn("♦Anleitung: Mit VARNO die aktive Partition festlegen ", screen)
            self.assertIn("♦Anleitung: Mit VARNO versteckte Partitionen einblenden ", screen)
            s.key("Escape")
            s.key("Tab", "Tab", "Enter")          # OK
            s.wait_for("Thema:", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

    def test_the_closed_topic_list_shows_the_longest_titles_whole(self):
        # Topics 12, 15 and 17: 57, 56 (a trailing blank) and 54 characters.
        titles = {12: "♦Anleitung: Mit VARNO Partitionen im Bootmenü verschieben",
                  15: "♦Anleitung: Mit VARNO versteckte Partitionen einblenden",
                  17: "♦Anleitung: Mit VARNO den Boot-Manager DE-installieren"}
        with self.start() as s:
            self.through_pages(s)
            s.key("h")
            s.wait_for("Thema:")
            s.key("Tab", "Tab", "Home")           # the topic list, its first topic
            at = 0
            for topic, title in sorted(titles.items()):
                s.key(*["Down"] * (topic - at))
                at = topic
                line = s.wait_for(title + " ").split("\n")[2]
                self.assertEqual(line[10:10 + len(title)], title)
                self.assertEqual(line[67:70], " ▼│", line)
            s.key("Tab", "Tab", "Enter")          # OK
            s.wait_for("Thema:", gone=True)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

    def test_the_main_window_works_beside_the_help(self):
        with self.start() as s:
            self.through_pages(s)
            s.key("h")
            s.wait_for("Thema:")
            s.key("Tab", "Tab", "End")
            s.wait_for(LAST_TOPIC + " ")
            # F6 gives the keyboard to the main window; "&Hilfe" there fills
            # the open help anew (the first topic on top) and gives it the
            # keyboard back: Down scrolls its text.
            s.key("F6")
            s.key("h")
            lines = s.wait_for("♦Vorwort - (oder)").split("\n")
            self.assertIn("♦Vorwort - (oder)", lines[2])
            self.assertIn("-" * 65, lines[4])
            s.key("Down")
            lines = s.wait_for("Der Boot-Manager VARNO 6.3").split("\n")
            self.assertIn("Der Boot-Manager VARNO 6.3", lines[4], "scrolled by one line")
            # "Inf&o" of the main window while the help is open.
            s.key("F6")
            s.key("o")
            self.through_pages(s)
            self.assertIn("Thema:", s.screen(), "the help is still open")
        # "Been&den" of the main window while the help is open.
        with self.start() as s:
            self.through_pages(s)
            s.key("h")
            s.wait_for("Thema:")
            s.key("F6")
            s.key("d")
            self.assertEqual(s.exit_status(), 0)

    def test_keyboard_returns_to_the_window_that_opened_the_pages(self):
        """The help open beside the main window, the main window active:
        after "Inf&o" and its four pages the main window has the keyboard
        again, not the help on top of it."""
        with self.start() as s:
            self.through_pages(s)
            s.key("h")
            s.wait_for("Thema:")
            s.key("F6")
            s.key("o")
            self.through_pages(s)
            self.assertIn("Thema:", s.screen(), "the help is still open")
            s.key("d")  # "Been&den" of the main window
            self.assertEqual(s.exit_status(), 0)

    def test_f1_opens_the_help_as_its_button_does(self):
        """F1 in the main window opens the help, whichever control has the
        focus there: a button, the partition list, the status pane."""
        with self.start() as s:
            self.through_pages(s)
            s.wait_for("Statusbericht")
            for focus in (None, "M-p", "M-b"):
                if focus:
                    s.key(focus)
                s.key("F1")
                screen = s.wait_for("Thema:")
                self.assertIn("♦Vorwort - (oder) - Bevor es zu spät ist ...", screen)
                s.key("Tab", "Tab", "Tab", "Tab", "Enter")  # to OK
                screen = s.wait_for("Thema:", gone=True)
                self.assertIn("Statusbericht", screen)
            s.key("d")
            self.assertEqual(s.exit_status(), 0)


if __name__ == "__main__":
    unittest.main()
