"""The toolkit binding on a real terminal: the demo program in tmux.

Each case starts varno_ui_demo in its own tmux server, presses keys, reads
the screen and the demo's event log (one line per form event, the final
state of every control when it ends through "Been&den").

    tmux_ui_test.py --demo PATH CASE
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxharness as th  # noqa: E402

READY = "Letzte Zeile des Fensters"


class Demo:
    def __init__(self, demo, width=80, height=25, mode=""):
        self.dir = tempfile.mkdtemp(prefix="varno-ui-")
        self.log = os.path.join(self.dir, "events.log")
        self.s = th.Session("%s %s %s" % (demo, self.log, mode), width=width, height=height)

    def ready(self):
        self.s.wait_for(READY)
        th.wait_for_file(self.log, "GotFocus Btn(0)")
        return self

    def events(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def wait_event(self, text, timeout=10.0):
        th.wait_for_file(self.log, text, timeout)
        return self.events()

    def quit(self, code=3):
        """Leaves through "Been&den" and returns the state lines."""
        self.s.key("M-d")
        status = self.s.exit_status()
        check(status == code, "exit status %r, expected %r" % (status, code))
        ev = self.events()
        check(("exit code=%d" % code) in ev, "no exit line in log:\n" + "\n".join(ev))
        return {l.split(" ", 2)[1]: l for l in ev if l.startswith("state ")}

    def close(self):
        self.s.close()
        for n in os.listdir(self.dir):
            os.unlink(os.path.join(self.dir, n))
        os.rmdir(self.dir)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def check(cond, msg):
    if not cond:
        raise AssertionError(msg)


def focus_sequence(events):
    return [e.split()[1] for e in events if e.startswith("GotFocus ")]


def clicks(events):
    return [e.split()[1] for e in events if e.startswith("Click ")]


def msg_results(events):
    """The answers of the message boxes, in the order they were given."""
    return [int(e.split("result=")[1]) for e in events if e.startswith("msg ")]


def row(screen, r):
    lines = screen.split("\n")
    return lines[r] if r < len(lines) else ""


# ---------------------------------------------------------------------------
def case_layout(demo):
    with Demo(demo) as d:
        d.ready()
        scr = d.s.screen()
        lines = scr.split("\n")
        # Title bar in row 0, bottom border in row 24: the whole 80 x 25.
        check("VARNO 6.3" in lines[0], "title row: %r" % lines[0])
        check(lines[24].startswith("└") and lines[24].rstrip().endswith("┘") and
              len(lines[24].rstrip()) == 80, "bottom border: %r" % lines[24])
        # The 23rd inside row (inside row 22) is screen row 23.
        check(lines[23][2:30] == READY + " ↑↓", "row 23: %r" % lines[23])
        # Inside coordinates: Name at (0, 11) in Rahmen1 at (1, 0).
        check(lines[3][13:19] == "Muster", "Name text box: %r" % lines[3])
        check(lines[2].startswith("│┌ Eingaben ─"), "frame caption: %r" % lines[2])
        # Captions show no markers; the second "&" of "&Ent&fernen" is gone.
        check("Entfernen" in scr and "&" not in scr, "markers shown:\n" + scr)
        check("Gesperrt" in scr and "Beenden" in scr and "Unterdialog" in scr, scr)
        # Word wrap of the multi-line box (36 wide, one column for the bar).
        check("Dieser Text ist lang genug, um in" in lines[6] and
              "dem schmalen Feld umbrochen zu" in lines[7], "wrap:\n" + scr)
        check("▲" in lines[6] and "▼" in lines[10], "scroll bar:\n" + scr)
        # The invisible list (placed below the window) draws nothing.
        check("Unsichtbar" not in scr, "invisible list drawn:\n" + scr)
        d.quit()


def case_hotkeys(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("f")           # plain letter on a button: "&Ent&fernen"
        d.wait_event("Click Btn(2)")
        d.s.key("e")           # the first of two markers is no hot key
        d.s.key("s")           # "Ge&sperrt" is disabled: its hot key is off
        d.s.key("M-f")         # Alt+letter
        ev = d.wait_event("KeyPress Btn(2) key=115")
        d.s.key("M-u")
        d.s.wait_for("Probedialog")
        d.s.key("Escape")
        d.s.wait_for("Probedialog", gone=True)
        d.s.key("f")           # hot keys of the main window work again
        d.s.key("M-h")
        d.wait_event("notice closed", timeout=15)
        d.s.key("f")
        d.wait_event("Zuletzt: Btn(2)" if False else "notice closed")
        d.quit()
        ev = d.events()
        got = clicks(ev)
        check(got == ["Btn(2)", "Btn(2)", "Btn(0)", "Btn(2)", "Btn(3)", "Btn(2)", "Btn(5)"],
              "clicks: %r\n%s" % (got, "\n".join(ev)))
        # A button's hot key gives it the focus before the click.
        i = ev.index("Click Btn(2)")
        check(ev[i - 1] == "GotFocus Btn(2)", "focus before click:\n" + "\n".join(ev[:i + 1]))
        check("Btn(4)" not in got, "disabled button clicked")


def case_framekeys(demo):
    with Demo(demo) as d:
        d.ready()
        for key, target in (("M-a", "Name"), ("M-l", "Liste"), ("M-w", "Opt2(0)"),
                            ("M-o", "Chk(0)"), ("M-l", "Liste")):
            d.s.key(key)
            d.wait_event("GotFocus " + target)
        d.s.key("Tab")
        d.wait_event("GotFocus Thema")
        ev = d.events()
        check(focus_sequence(ev) == ["Btn(0)", "Name", "Liste", "Opt2(0)", "Chk(0)", "Liste", "Thema"],
              "focus: %r" % focus_sequence(ev))
        # LostFocus of the old control comes first, also on hot keys.
        i = ev.index("GotFocus Name")
        check(ev[i - 1] == "LostFocus Btn(0)", "\n".join(ev))
        d.quit()


def case_taborder(demo):
    with Demo(demo) as d:
        d.ready()
        expected = ["Btn(1)", "Btn(2)", "Btn(3)", "Btn(5)", "Name", "Pw", "Notiz", "Liste",
                    "Thema", "Chk(0)", "Chk(1)", "Opt(0)", "Opt(1)", "Opt2(0)", "Opt2(1)",
                    "Btn(0)", "Btn(1)"]
        for _ in expected:
            d.s.key("Tab")
        d.wait_event("GotFocus Opt2(1)")
        d.s.key("BTab")
        d.s.key("BTab")
        d.wait_event("LostFocus Btn(0)")
        d.s.key("BTab")
        seq = focus_sequence(d.wait_event("GotFocus Opt2(0)"))
        check(seq[1:] == expected + ["Btn(0)", "Opt2(1)", "Opt2(0)"],
              "tab order: %r" % seq)
        d.quit()


MESSAGE_STYLES = [0, 1, 3 + 256, 3, 4, 4 + 256, 16, 64]


def case_msgbox(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("m")
        scr = d.s.wait_for("Stil 0: Zeile eins")
        lines = scr.split("\n")
        r = next(i for i, l in enumerate(lines) if "Stil 0: Zeile eins" in l)
        # CR, CR LF and LF all break the line.
        for k, text in enumerate(["Zeile zwei", "Zeile drei", "Zeile vier"], 1):
            check(text in lines[r + k], "line %d: %r" % (k, lines[r + k]))
        check("[   OK   ]" in scr, scr)
        # Centred: as many columns left of the box as right of it.
        title_row = lines[r - 2]
        check("VARNO 6.3" in title_row, "title row of the box: %r" % title_row)
        at = lines[r].index("Stil 0")
        left = lines[r].rfind("│", 0, at)
        right = lines[r].find("│", at)
        check(left > 0 and abs(left - (79 - right)) <= 1, "not centred: %r" % lines[r])
        d.s.key("Enter")                      # style 0: OK
        scr = d.s.wait_for("Stil 1: OK oder Abbrechen?")
        check("[   OK   ]" in scr and "[ Abbrechen ]" in scr, scr)
        d.s.key("Tab")
        d.s.key("Enter")                      # style 1: Tab to Abbrechen
        scr = d.s.wait_for("Stil 3+256")
        check("[   Ja   ]" in scr and "[  Nein  ]" in scr and "[ Abbrechen ]" in scr, scr)
        d.s.key("Enter")                      # default: Nein
        d.s.wait_for("Stil 3: Ja")
        d.s.key("j")                          # hot key of "&Ja"
        d.s.wait_for("Stil 4: Ja oder Nein?")
        d.s.key("n")                          # hot key of "&Nein"
        d.s.wait_for("Stil 4+256")
        d.s.key("Enter")                      # default: Nein
        scr = d.s.wait_for("Stil 16")
        lines = scr.split("\n")
        r = next(i for i, l in enumerate(lines) if "Stil 16" in l)
        check("│  X  Stil" not in lines[r] and "│  X " in lines[r + 1], "stop mark:\n" + scr)
        check("Ein schwerer Fehler & sein Ende." in lines[r], "ampersand: %r" % lines[r])
        d.s.key("Enter")
        scr = d.s.wait_for("Stil 64")
        lines = scr.split("\n")
        r = next(i for i, l in enumerate(lines) if "Stil 64" in l)
        check("│  i " in lines[r + 1] and "Auskunft" in lines[r - 2], "info box:\n" + scr)
        d.s.key("Right")                      # one button only: stays on OK
        d.s.key("Enter")
        ev = d.wait_event("msg style=64")
        got = msg_results(ev)
        check(got == [1, 2, 7, 6, 7, 7, 1, 1], "results: %r" % got)
        d.quit()


def case_msgbox_escape(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("m")
        for marker in ["Stil 0:", "Stil 1:", "Stil 3+256", "Stil 3:", "Stil 4:", "Stil 4+256",
                       "Stil 16", "Stil 64"]:
            d.s.wait_for(marker)
            d.s.key("Escape", pause=0.3)
        ev = d.wait_event("msg style=64")
        got = msg_results(ev)
        # Escape is "Abbrechen" where there is one, "Nein" in a Yes/No box,
        # "OK" in an OK box.
        check(got == [1, 2, 2, 2, 7, 7, 1, 1], "results: %r" % got)
        d.quit()


def case_options(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("g")        # "&Grün": Rot goes off in the same frame
        d.s.key("t")        # "&Tag" in the nested frame: its own group
        d.s.key("Space")    # choosing the chosen one changes nothing
        d.s.key("k")        # check box on
        d.s.key("k")        # and off again
        d.s.key("M-p")      # "&Piepen" was on: off
        d.wait_event("Click Chk(0) value=0")
        scr = d.s.screen()
        check("( ) Rot" in scr and "(•) Grün" in scr, scr)
        check("(•) Tag" in scr and "( ) Nacht" in scr, scr)
        check("[ ] Piepen" in scr and "[ ] Klicken" in scr, scr)
        state = d.quit()
        want = {"Opt(0)": 0, "Opt(1)": 1, "Opt2(0)": 1, "Opt2(1)": 0, "Chk(0)": 0, "Chk(1)": 0}
        for key, value in want.items():
            check(" value=%d " % value in state[key], "%s: %s" % (key, state[key]))
        ev = d.events()
        check(sum(1 for e in ev if e.startswith("Click Opt2(0)")) == 1,
              "second choice fired again:\n" + "\n".join(ev))
        check([e for e in ev if e.startswith("Click Chk(1)")] ==
              ["Click Chk(1) value=1", "Click Chk(1) value=0"], "\n".join(ev))


def case_password(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("M-a")
        d.s.key("Tab")
        d.wait_event("GotFocus Pw")
        d.s.type("geheim7")     # at most 6 characters
        d.wait_event("Change Pw text=geheim")
        scr = d.s.screen()
        field = row(scr, 4)[13:21]
        check(field.rstrip() == "******", "password field: %r" % field)
        check("geheim" not in scr, "password shown:\n" + scr)
        d.s.key("BSpace")
        d.wait_event("Change Pw text=gehei")
        check(row(d.s.screen(), 4)[13:21].rstrip() == "*****", row(d.s.screen(), 4))
        state = d.quit()
        check("text=gehei " in state["Pw"], state["Pw"])
        # Typed letters went to the box, not to hot keys ("e" is one).
        check("Click Btn(2)" not in d.events(), "hot key fired while typing")


def case_sortedlist(demo):
    with Demo(demo) as d:
        d.ready()
        scr = d.s.screen()
        lines = scr.split("\n")
        shown = [lines[r][45:64].strip() for r in range(4, 8)]
        check(shown == ["Beta", "Mitte", "Zeta", "\\frei\\"], "list rows: %r" % shown)
        d.s.key("M-l")
        d.s.key("Down")             # nothing chosen: the first row
        d.wait_event("Click Liste listIndex=0")
        d.s.key("End")
        d.wait_event("Click Liste listIndex=4")
        lines = d.s.screen().split("\n")
        shown = [lines[r][45:64].strip() for r in range(4, 8)]
        check(shown[-1] == "alpha", "after End: %r" % shown)
        d.s.key("Enter")
        d.wait_event("DblClick Liste")
        state = d.quit()
        check("items=Beta|Mitte|Zeta|\\frei\\|alpha" in state["Liste"], state["Liste"])
        check("listIndex=4" in state["Liste"], state["Liste"])
        check("items=Unsichtbar-A|Unsichtbar-B" in state["Versteckt"], state["Versteckt"])


def case_selectall(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("M-a")
        d.wait_event("GotFocus Name")
        d.s.type("x")               # replaces the selected "Muster"
        d.wait_event("Change Name text=x")
        check(row(d.s.screen(), 3)[13:33].rstrip() == "x", row(d.s.screen(), 3))
        d.s.type("ab")
        d.s.key("Left")
        d.s.type("c")
        d.wait_event("Change Name text=xacb")
        d.s.key("Tab")
        d.s.key("BTab")             # back: the whole text is selected again
        d.wait_event("GotFocus Name")
        d.s.key("BSpace")
        d.wait_event("Change Name text=")
        d.s.type("z")
        d.wait_event("Change Name text=z")
        state = d.quit()
        check(" text=z " in state["Name"], state["Name"])


def case_leftbox(demo):
    """A text box longer than its field shows the caret's part while it has
    the focus, and its text from the first character once it is left."""
    text = "abcdefghijklmnopqrstuvwxy"  # 25 characters in a field of 20
    with Demo(demo) as d:
        d.ready()
        d.s.key("M-a")
        d.wait_event("GotFocus Name")
        d.s.type(text)
        d.wait_event("Change Name text=" + text)
        field = row(d.s.screen(), 3)[13:33]
        check(field.startswith("ghijklmnopqrstuvwxy"), "focused: %r" % field)
        d.s.key("Tab")
        d.wait_event("GotFocus Pw")
        field = row(d.s.wait_for("abcdefghijklmnopqrst"), 3)[13:33]
        check(field == text[:20], "left: %r" % field)
        state = d.quit()
        check(" text=%s " % text in state["Name"], state["Name"])


def case_dialog(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("u")
        scr = d.s.wait_for("Probedialog")
        lines = scr.split("\n")
        # Centred 40 x 12: columns 20..59, rows 6..17.
        check(lines[6][20:60].strip() == "Probedialog", "title: %r" % lines[6])
        check(lines[17][20] == "└" and lines[17][59] == "┘", "bottom: %r" % lines[17])
        check("42" in lines[9], "text box: %r" % lines[9])
        d.wait_event("dlg GotFocus Eingabe")
        d.s.type("7")
        d.s.key("Enter")            # the KeyPress handler takes Enter as OK
        ev = d.wait_event("dialog result=")
        check("dialog result=1 text=7 merken=0" in ev, "\n".join(ev))
        d.s.wait_for("Probedialog", gone=True)
        d.s.key("u")                # opened again: from its definition
        d.s.wait_for("Probedialog")
        d.s.key("M-m")
        d.s.key("M-o")
        d.wait_event("dialog result=1 text=42 merken=1")
        d.s.wait_for("Probedialog", gone=True)
        d.s.key("u")
        d.s.wait_for("Probedialog")
        d.s.key("Escape")
        d.wait_event("dialog result=2 text=42 merken=0")
        ev = d.events()
        check(ev.count("dlg Load -") == 3 and ev.count("dlg Unload -") == 3,
              "load/unload:\n" + "\n".join(ev))
        d.quit()


def case_dialog_end(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("u")
        d.s.wait_for("Probedialog")
        d.s.key("M-f")              # the handler ends the program inside the dialog
        status = d.s.exit_status()
        check(status == 7, "exit status %r" % status)
        ev = d.events()
        check(ev[-1] == "exit code=7", "\n".join(ev))
        check(not any(e.startswith("dialog result") for e in ev), "ShowModal returned normally")


def case_notice(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("h")
        d.wait_event("notice open")
        for k in range(1, 6):
            # Shown while the logic still works (it logs the step and sleeps).
            scr = d.s.wait_for("Schritt %d von 5" % k, timeout=5)
        lines = scr.split("\n")
        check("Hinweis" in lines[9][22:57], "notice position: %r" % lines[9])
        d.s.wait_for("Schritt 5 von 5", gone=True, timeout=10)
        d.wait_event("notice closed")
        d.s.key("f")                # the main window has its hot keys again
        d.wait_event("Click Btn(2)")
        d.quit()


def case_dropdown(demo):
    with Demo(demo) as d:
        d.ready()
        d.s.key("M-l")
        d.s.key("Tab")
        d.wait_event("GotFocus Thema")
        d.s.key("Down")                     # in place
        d.wait_event("Click Thema listIndex=1")
        check("Zweites Thema" in row(d.s.screen(), 10), row(d.s.screen(), 10))
        d.s.key("d")                        # first letter
        d.wait_event("Click Thema listIndex=2")
        d.s.key("F4")                       # the whole list in a window
        scr = d.s.wait_for("Erstes Thema")
        lines = scr.split("\n")
        check(any("Erstes Thema" in l for l in lines[11:20]) and
              any("Zweites Thema" in l for l in lines[11:20]), "list window:\n" + scr)
        d.s.key("Up")
        d.s.key("Up")
        d.s.key("Enter")
        d.wait_event("Click Thema listIndex=0")
        d.s.wait_for("Zweites Thema", gone=True)
        d.s.key("F4")
        d.s.wait_for("Zweites Thema")
        d.s.key("Down")
        d.s.key("Escape")                   # leaves the choice as it was
        d.s.wait_for("Zweites Thema", gone=True)
        d.s.key("Up")                       # the focus is back on the field
        state = d.quit()
        check("listIndex=0" in state["Thema"], state["Thema"])
        ev = d.events()
        picks = [e for e in ev if e.startswith("Click Thema")]
        check(picks == ["Click Thema listIndex=1", "Click Thema listIndex=2",
                        "Click Thema listIndex=0"], "\n".join(picks))


def case_early_message(demo):
    with Demo(demo, mode="early") as d:
        scr = d.s.wait_for("Erst diese Meldung.")
        check("Noch kein Fenster." in scr and READY not in scr, scr)
        d.s.key("Tab")
        d.s.key("Enter")                    # Abbrechen
        d.ready()                           # then the main window works
        d.s.key("f")
        d.wait_event("Click Btn(2)")
        d.quit()
        check("early result=2" in d.events(), "\n".join(d.events()))


def case_load_box(demo):
    with Demo(demo, mode="loadbox") as d:
        # A box during Load before the main window is shown (a fatal box
        # at start) stands alone and takes the keys.
        scr = d.s.wait_for("Fehler beim Start.")
        check(READY not in scr, scr)
        d.s.key("Enter")
        check(d.s.exit_status() == 5, "exit status")
        check(d.events()[-2:] == ["loadend result=1", "exit code=5"], "\n".join(d.events()))


def case_load_end(demo):
    with Demo(demo, mode="loadend") as d:
        scr = d.s.wait_for("Fehler beim Start.")
        # Update during Load has put the main window on the screen already.
        check(READY in scr and "Eingaben" in scr, scr)
        d.s.key("Enter")
        status = d.s.exit_status()
        check(status == 5, "exit status %r" % status)
        ev = d.events()
        check(ev[-2:] == ["loadend result=1", "exit code=5"], "\n".join(ev))


def case_notice_end(demo):
    with Demo(demo, mode="noticeend") as d:
        d.ready()
        d.s.key("h")
        d.s.wait_for("Schritt 2 von 5")
        check(d.s.exit_status() == 6, "exit status")
        ev = d.events()
        check(ev[-2:] == ["notice 3", "exit code=6"], "\n".join(ev))


def case_scroll(demo):
    with Demo(demo) as d:
        d.ready()
        lines = d.s.screen().split("\n")
        check(lines[6][3:37].startswith("Dieser Text"), lines[6])
        d.s.key("M-a")
        d.s.type("rollen")          # the demo sets Notiz.selStart to "Vierter."
        d.wait_event("Change Name text=rollen")
        scr = d.s.wait_for("Fünfter.")
        check(scr.split("\n")[6][3:37].rstrip() == "Vierter.", "first row:\n" + scr)
        d.s.key("Tab")
        d.s.key("Tab")              # into the pane: the scroll keys scroll
        d.wait_event("GotFocus Notiz")
        d.s.key("Home")
        d.s.wait_for("Dieser Text")
        d.s.key("Down")
        d.s.key("x")                # swallowed by the handler
        d.wait_event("KeyPress Notiz key=120")
        lines = d.s.screen().split("\n")
        check(lines[6][3:37].startswith("dem schmalen Feld"), "after Down:\n" + "\n".join(lines))
        ev = d.events()
        check(not any(e.startswith("KeyPress Notiz key=6553") for e in ev),
              "scroll keys handed over:\n" + "\n".join(ev))
        d.quit()


def case_too_small(demo):
    """Below 80 x 24 the demo starts with the note and nothing else; once the
    terminal is large enough it draws its window (keys typed meanwhile are
    dropped)."""
    for width, height in ((79, 25), (80, 23)):
        with Demo(demo, width=width, height=height) as d:
            scr = d.s.wait_for("Terminal zu klein")
            check("%dx%d, mindestens 80x24" % (width, height) in scr, scr)
            d.s.key("M-d")  # "Been&den", typed blindly
            d.s._tmux("resize-window", "-t", d.s.name, "-x", "80", "-y", "25")
            d.ready()
            check("Terminal zu klein" not in d.s.screen(), d.s.screen())
            check(not any(e.startswith("Click") for e in d.events()), "a key got through")
            d.quit()


def case_no_tty(demo):
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "events.log")
        r = subprocess.run([demo, log], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=20)
        check(r.returncode == 2, "exit status %r" % r.returncode)
        check(r.stdout == b"", "wrote to stdout: %r" % r.stdout[:200])
        check("no terminal" in r.stderr.decode(), r.stderr.decode())
        check(not os.path.exists(log), "started anyway")


def case_longitem(demo):
    """An item wider than the list is cut to the list's 18 columns (22 less
    border and scroll bar); no horizontal scroll bar, Right scrolls nothing."""
    with Demo(demo, mode="rules") as d:
        d.ready()
        d.s.key("M-l")
        d.s.key("Down", "Down")     # the long item, second in the list
        d.wait_event("Click Liste listIndex=1")
        d.s.key("Right")
        d.s.key("Right")
        d.wait_event("KeyPress Liste key=65540")
        lines = d.s.screen().split("\n")
        rows = [lines[r][40:70] for r in range(3, 10)]
        check(any("│ Ein sehr langer Ei " in r for r in rows) and
              not any("Ein sehr langer Ein" in r for r in rows), "cut item:\n" + "\n".join(rows))
        check(not any("◄" in r or "►" in r for r in rows), "horizontal bar:\n" + "\n".join(rows))
        state = d.quit()
        check("Ein sehr langer Eintrag mit Ziffern 12345" in state["Liste"], state["Liste"])


def case_windows(demo):
    """A modeless window beside the main window: F6 and Shift+F6 and a click
    move the keyboard between them; each window's hot keys work while it
    has the keyboard ("&Gut" in Hilfe, "&Grün" in the main window)."""
    def helps(ev):
        return ev.count("help Click HBtn(0)")

    with Demo(demo, mode="windows") as d:
        d.ready()
        d.s.key("w")
        d.wait_event("help GotFocus HBtn(0)")
        d.s.key("g")                        # Hilfe has the keyboard
        d.wait_event("help Click HBtn(0)")
        d.s.key("F6")                       # to the main window
        d.s.key("g")
        ev = d.wait_event("Click Opt(1) value=1")
        check(helps(ev) == 1, "\n".join(ev))
        check("Hilfe" in d.s.screen(), "Hilfe gone:\n" + d.s.screen())
        d.s.key("F6")                       # round: back to Hilfe
        d.s.key("g")
        d.s.key("S-F6")                     # and back again
        d.s.key("k")
        ev = d.wait_event("Click Chk(1) value=1")
        check(helps(ev) == 2, "\n".join(ev))
        d.s.click_text("Gut")               # a click gives Hilfe the keyboard
        d.s.key("g")
        ev = d.wait_event("help KeyPress HBtn(0) key=103")
        check(helps(ev) == 4, "\n".join(ev))
        d.s.click_text("Piepen")            # and the main window, in a frame
        ev = d.wait_event("Click Chk(0) value=0")
        d.s.key("r")
        ev = d.wait_event("Click Opt(0) value=1")
        check(helps(ev) == 4, "\n".join(ev))
        # Switching windows moves no focus inside a form.
        i = ev.index("help GotFocus HBtn(0)")
        focus = [e for e in ev[i:] if "Focus " in e and not e.startswith("help ")]
        check(focus == ["LostFocus Btn(0)", "GotFocus Opt(1)", "LostFocus Opt(1)", "GotFocus Chk(1)",
                        "LostFocus Chk(1)", "GotFocus Chk(0)", "LostFocus Chk(0)", "GotFocus Opt(0)"],
              "focus events:\n" + "\n".join(focus))
        d.s.key("F6")
        d.s.key("z")                        # "&Zu" closes Hilfe
        d.wait_event("help Unload -")
        d.s.wait_for("Ein Fenster daneben", gone=True)
        d.s.key("F6")                       # one window left: nothing to switch
        d.s.key("p")
        ev = d.wait_event("Click Chk(0) value=1")
        check(helps(ev) == 4 and "help KeyPress HBtn(0) key=112" not in ev, "\n".join(ev))
        d.quit()


RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "input_rules.txt")
STATE = re.compile(r"^state (\S+) text=(.*) value=(-?\d+) listIndex=(-?\d+)( items=.*)?$")


def rule_rows():
    """The rows of input_rules.txt that name tmux keys."""
    rows = []
    with open(RULES, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, _, keys, events, state = [p.strip() for p in line.split("|")]
            if keys == "-":
                continue
            split = lambda t: [x.strip() for x in t.split(";") if x.strip() and x.strip() != "-"]
            rows.append((name, keys.split(), split(events), split(state)))
    return rows


# The lists of the rules form on the screen: top row, left column, height
# and width of the box (the form's layout moved by the title row and the
# window's border, and by a frame's border).
LIST_BOXES = {"Liste": (3, 44, 6, 22), "Zeilen": (20, 49, 3, 13)}
# A plain row of a list: black (the terminal's default, or 0) on bright
# white; a row drawn in any other colours is marked (as chosen: white on
# blue with the focus, black on cyan without).
PLAIN_ROW = ((None, 0), 15)


def drawn_row(cells, list_name, items):
    """The item of a list whose row is drawn marked, -1 for none; several
    are an error. A row shows the start of its item (the list's width less
    4), after a blank."""
    top, left, height, width = LIST_BOXES[list_name]
    plain = lambda cell: cell[1] in PLAIN_ROW[0] and cell[2] == PLAIN_ROW[1]  # noqa: E731
    chosen = ["".join(c[0] for c in cells[r][left + 2:left + width - 2]).rstrip()
              for r in range(top + 1, top + height - 1) if not plain(cells[r][left + 2])]
    check(len(chosen) <= 1, "%s: rows %r drawn as chosen" % (list_name, chosen))
    if not chosen:
        return -1
    found = [i for i, item in enumerate(items) if item[:width - 4].rstrip() == chosen[0]]
    check(len(found) == 1, "%s: row %r drawn as chosen is no item of %r" % (list_name, chosen[0], items))
    return found[0]


def case_rules(demo):
    """The input-rules table on the real binding: the same events and the
    same state as on the form record (input_rules_test.cpp); a list's
    "drawn" is the row drawn as chosen on the screen."""
    rows = rule_rows()
    check(len(rows) >= 8, "rows: %d" % len(rows))
    for name, keys, want_events, want_state in rows:
        with Demo(demo, mode="rules") as d:
            d.ready()
            start = len(d.events())
            d.s.key(*keys)
            time.sleep(0.2)
            cells = d.s.cells()
            states = d.quit()            # "Been&den" ends it and dumps the state
            ev = d.events()
            end = ev.index("Click Btn(5)", start)
            got = ev[start:end]
            # The quit's own focus move to "Been&den".
            if got and got[-1] == "GotFocus Btn(5)":
                got = got[:-1]
                if got and got[-1].startswith("LostFocus "):
                    got = got[:-1]
            check(got == want_events, "%s: events\n  got  %r\n  want %r" % (name, got, want_events))
            focus = ([e.split()[1] for e in got if e.startswith("GotFocus ")] or ["Btn(0)"])[-1]
            for item in want_state:
                left, value = item.split("=", 1)
                if left == "focus":
                    check(focus == value, "%s: focus %s, want %s" % (name, focus, value))
                    continue
                key, field = left.rsplit(".", 1)
                if field == "drawn":
                    items = states[key].split(" items=", 1)[1].split("|")
                    have = drawn_row(cells, key, items)
                    check(have == int(value), "%s: %s drawn as chosen: row %d, want %s\n%s"
                          % (name, key, have, value,
                             "\n".join("".join(c[0] for c in r) for r in cells)))
                    continue
                m = STATE.match(states[key])
                check(m, "%s: state line %r" % (name, states[key]))
                have = {"text": m.group(2), "value": m.group(3), "listIndex": m.group(4)}[field]
                check(have == value, "%s: %s is %r, want %r" % (name, left, have, value))


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--demo", required=True)
    p.add_argument("case", choices=sorted(CASES))
    a = p.parse_args()
    CASES[a.case](os.path.abspath(a.demo))
    print("ok", a.case)


if __name__ == "__main__":
    main()
