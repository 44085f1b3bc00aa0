"""Drives a terminal program inside a private tmux server (Python 3 stdlib).

The recipe that works with FINAL CUT programs:
- TERM=tmux-256color inside tmux (with xterm-256color, Home and End are lost),
  a private server (-L) with its own config: escape-time 0, status off;
- one key per send-keys call, about 0.15 s apart (keys read in one batch all
  go to the widget that had the focus before the batch);
- read the screen with capture-pane and wait for a text with a timeout,
  never a fixed sleep as the only synchronisation;
- unique session and socket names, and the server killed at the end.
"""

import os
import re
import shlex
import subprocess
import tempfile
import time
import uuid

KEY_PAUSE = 0.15


class TmuxError(AssertionError):
    pass


class Session:
    def __init__(self, command, width=80, height=25, env=None, cwd=None):
        self.name = "varno-" + uuid.uuid4().hex[:10]
        self.socket = self.name
        self.tmpdir = tempfile.mkdtemp(prefix="varno-tmux-")
        self.conf = os.path.join(self.tmpdir, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g escape-time 0\n"
                    "set -g status off\n"
                    "set -g default-terminal tmux-256color\n"
                    "set -g remain-on-exit on\n"
                    "set -g history-limit 100\n")
        self.width = width
        self.height = height
        environment = {"TERM": "tmux-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        if env:
            environment.update(env)
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in environment.items())
        self.status_file = os.path.join(self.tmpdir, "status")
        # The exit status is kept in a file, so a test can check it after the
        # program ended (remain-on-exit keeps the pane for the screen).
        shell = "cd %s && env %s %s; echo $? > %s" % (
            shlex.quote(cwd or os.getcwd()), exports, command, shlex.quote(self.status_file))
        self._tmux("-f", self.conf, "new-session", "-d", "-s", self.name,
                   "-x", str(width), "-y", str(height), "sh", "-c", shell)

    def _tmux(self, *args, check=True):
        cmd = ["tmux", "-L", self.socket] + list(args)
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if check and r.returncode != 0:
            raise TmuxError("tmux %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def key(self, *keys, pause=KEY_PAUSE):
        """Sends keys one by one (tmux key names: Tab, BTab, Enter, Escape,
        Up, M-x for Alt+x, or single characters)."""
        for k in keys:
            self._tmux("send-keys", "-t", self.name, k)
            time.sleep(pause)

    def type(self, text, pause=KEY_PAUSE):
        for ch in text:
            self._tmux("send-keys", "-t", self.name, "-l", ch)
            time.sleep(pause)

    def click(self, row, col, pause=KEY_PAUSE):
        """A left click on the cell at row, col (0-based), as an xterm sends
        it in SGR mouse mode (the program asks for that mode)."""
        for end in "Mm":
            self._tmux("send-keys", "-t", self.name, "-l",
                       "\x1b[<0;%d;%d%s" % (col + 1, row + 1, end))
            time.sleep(pause)

    def click_text(self, text, pause=KEY_PAUSE):
        """Clicks the first character of text where it is on the screen."""
        lines = self.lines()
        for r, line in enumerate(lines):
            if text in line:
                self.click(r, line.index(text), pause)
                return
        raise TmuxError("%r not on the screen:\n%s" % (text, "\n".join(lines)))

    def screen(self):
        return self._tmux("capture-pane", "-p", "-t", self.name)

    def cells(self):
        """The screen as rows of cells (character, foreground, background):
        colours as numbers 0-15 (None: the terminal's own), read from the
        SGR sequences of capture-pane -e."""
        rows = []
        for line in self._tmux("capture-pane", "-p", "-e", "-t", self.name).split("\n"):
            fg = bg = None
            row = []
            for m in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
                if m.group(2) is not None:
                    row.append((m.group(2), fg, bg))
                    continue
                codes = [int(c) for c in m.group(1).split(";") if c] or [0]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0:
                        fg = bg = None
                    elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                        if c == 38:
                            fg = codes[i + 2]
                        else:
                            bg = codes[i + 2]
                        i += 2
                    elif 30 <= c <= 37 or 90 <= c <= 97:
                        fg = c - 30 if c < 90 else c - 82
                    elif 40 <= c <= 47 or 100 <= c <= 107:
                        bg = c - 40 if c < 100 else c - 92
                    elif c == 39:
                        fg = None
                    elif c == 49:
                        bg = None
                    i += 1
            rows.append(row)
        return rows

    def history(self):
        """The screen with the lines scrolled off it, wrapped lines joined."""
        return self._tmux("capture-pane", "-p", "-J", "-S", "-", "-t", self.name)

    def lines(self):
        return self.screen().split("\n")

    def wait_for(self, text, timeout=10.0, gone=False):
        """Waits until text is on the screen (or has gone from it)."""
        deadline = time.time() + timeout
        last = ""
        while time.time() < deadline:
            last = self.screen()
            if (text in last) != gone:
                return last
            time.sleep(0.05)
        raise TmuxError("timeout waiting for %r%s; screen:\n%s"
                        % (text, " to go" if gone else "", last))

    def past_info_pages(self):
        """Confirms the four info pages that the program shows at a start on
        a disk without its boot manager; returns the main window's screen."""
        for page in range(1, 5):
            self.wait_for("Info zu VARNO 6.3, Seite %d von 4" % page)
            self.key("Enter")
        self.wait_for("Info zu VARNO 6.3", gone=True)
        return self.wait_for("Statusbericht")

    def add_administrator(self, name, password, typed=None):
        """In the configuration dialog with "Mehrere Anwender MIT Login"
        chosen: opens the user management, makes its first user name with
        password and every right (the administrator's), and closes both
        windows with OK. typed(screen), when given, looks at the screen
        once the password is typed."""
        self.key("v")                    # Benutzer-&Verwaltung öffnen
        self.wait_for("Benutzerverwaltung für Starts MIT Login")
        self.key("Tab")                  # from the list to the name box
        self.type(name)
        self.key("Tab")
        self.type(password)
        if typed:
            typed(self.screen())
        self.key("Tab")
        self.key("Space")                # Admin-Rechte: Ja
        self.wait_for("[X] Diskette")
        self.key("o")
        self.wait_for("Benutzerverwaltung für Starts MIT Login", gone=True)
        self.key("o")
        self.wait_for("Partitionsnamen", gone=True)

    def leave(self, timeout=10.0):
        """Leaves the main window with "Beenden", answering "Ja" when the
        program asks first (a table without an active entry); the exit
        status."""
        self.key("d")
        deadline = time.time() + timeout
        while not os.path.exists(self.status_file) and time.time() < deadline:
            if "Wollen Sie wirklich das Programm verlassen?" in self.screen():
                self.key("j")
            time.sleep(0.1)
        return self.exit_status()

    def install_with_floppy(self):
        """&Installieren on a disk without the boot manager: OK to the floppy
        question and to the completion box; returns the screen after it."""
        self.key("i")
        self.wait_for("formatierte Diskette ein.")
        self.key("Enter")
        self.wait_for("Installation ist vollständig.")
        self.key("Enter")
        return self.wait_for("Installation ist vollständig.", gone=True)

    def leave_without_active(self, restart_offered):
        """Been&den with no entry active: Ja to leaving all the same, and Nein
        to the restart offer where one is expected; returns the exit status."""
        self.key("d")
        self.wait_for("Wollen Sie wirklich das Programm verlassen?")
        self.key("j")
        if restart_offered:
            self.wait_for("Systemneustart")
            self.key("n")
        return self.exit_status()

    def exit_status(self, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            time.sleep(0.05)
        raise TmuxError("program did not end; screen:\n" + self.screen())

    def close(self):
        self._tmux("kill-server", check=False)
        for name in os.listdir(self.tmpdir):
            os.unlink(os.path.join(self.tmpdir, name))
        os.rmdir(self.tmpdir)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def wait_for_file(path, text, timeout=10.0):
    """Waits until the file at path contains text; returns its content."""
    deadline = time.time() + timeout
    content = ""
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                content = f.read()
            if text in content:
                return content
        time.sleep(0.05)
    raise TmuxError("timeout waiting for %r in %s; content:\n%s" % (text, path, content))
