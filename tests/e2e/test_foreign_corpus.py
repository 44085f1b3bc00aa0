#!/usr/bin/env python3
"""Disks other tools made (corpus.py), each in the running program: the
listing names what is there, the window shows the disk read-only without
offering to correct its signature, every writing operation of the window
is refused at once, and /FASTINST refuses; the disk's checksum is the same
afterwards and no floppy copy was made.

usage: test_foreign_corpus.py VARNO_BINARY KIND
(exit code 77 when the kind cannot be made here: its tool is missing, or
it needs loop devices and this is not root)
"""

import json
import os
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
from e2eutil import digest  # noqa: E402
from tmuxharness import Session  # noqa: E402

REFUSED = "nur anzeigen, aber nichts auf"  # in the box of every kind that is only shown

# The writing buttons as the window offers them: hot key, caption, whether
# the button is enabled for (entries used, boot manager installed).
WRITING_BUTTONS = [
    ("n", "Neu", lambda used, inst: used != 4),
    ("l", "Löschen", lambda used, inst: used != 0),
    ("s", "Start festl.", lambda used, inst: used != 0),
    ("i", "Installieren", lambda used, inst: not inst),
    ("f", "Entfernen", lambda used, inst: inst),
    ("k", "Konfiguration und Verwaltung", lambda used, inst: inst),
    ("u", "Auf", lambda used, inst: True),
    ("a", "Ab", lambda used, inst: True),
    ("v", "Verstecken", lambda used, inst: True),
    ("e", "Einblenden", lambda used, inst: True),
]


def status_text(screen):
    """The rows the status pane shows, as one line of words."""
    rows = screen.split("\n")[18:24]
    return " ".join(" ".join(row[3:39].split()) for row in rows)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main(varno, kind):
    with tempfile.TemporaryDirectory(prefix="varno-corpus-") as d:
        image = os.path.join(d, kind + ".img")
        try:
            corpus.make(kind, image)
        except corpus.Skip as e:
            print("%s: skipped (%s)" % (kind, e))
            return 77
        _, label, content = corpus.KINDS[kind]
        floppy = os.path.join(d, "A")
        os.mkdir(floppy)
        before = digest(image)

        listing = json.loads(subprocess.run([varno, "--disk=" + image, "--list", "--json"],
                                            capture_output=True, text=True, check=True).stdout)
        check(listing["label"] == label, "label %r, not %r" % (listing["label"], label))
        check(listing["content"] == content, "content %r, not %r" % (listing["content"], content))
        check(not listing["writable"], "shown as writable")
        used = sum(1 for a in listing["areas"] if a["kind"] == "partition")
        installed = listing["boot_manager"]["installed"]

        refused, not_offered = [], []
        err = os.path.join(d, "stderr.txt")
        command = "%s --disk=%s --floppy=%s 2>%s" % (
            shlex.quote(varno), shlex.quote(image), shlex.quote(floppy), shlex.quote(err))
        with Session(command, cwd=d) as s:
            screen = s.past_info_pages()
            check("keine gültige Signatur" not in s.history(), "the signature box was offered")
            check("wird nur angezeigt" in status_text(screen),
                  "the status pane does not say the disk is only shown:\n" + screen)
            time.sleep(0.3)  # the window is drawn before the first key is read
            for key, caption, enabled in WRITING_BUTTONS:
                s.key(key)
                if enabled(used, installed):
                    s.wait_for(REFUSED)
                    s.key("Enter")
                    s.wait_for(REFUSED, gone=True)
                    refused.append(caption)
                else:
                    time.sleep(0.4)
                    check(REFUSED not in s.screen(), caption + ": a disabled button acted")
                    not_offered.append(caption)
            check(s.leave() == 0, "the window did not end with 0")
        check(digest(image) == before, "the window changed the disk")
        check(os.listdir(floppy) == [], "a floppy copy was made: %s" % os.listdir(floppy))

        r = subprocess.run(["setsid", "-w", varno, "--disk=" + image, "/FASTINST"],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, LANG="C.UTF-8", LC_ALL="", LANGUAGE=""))
        check(r.returncode == 1, "/FASTINST ended with %d: %s" % (r.returncode, r.stderr))
        check("/FASTINST refused" in r.stderr, "/FASTINST said: " + r.stderr)
        check(digest(image) == before, "/FASTINST changed the disk")

        print("%s: label %s, content %s; %d window operations refused (%s), %d not offered "
              "(button disabled: %s); /FASTINST refused; checksum unchanged"
              % (kind, label, content, len(refused), ", ".join(refused), len(not_offered),
                 ", ".join(not_offered)))
        return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2]))
