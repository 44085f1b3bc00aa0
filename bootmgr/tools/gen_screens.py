#!/usr/bin/env python3
"""Turns the window description (screens.txt) into NASM data.

Usage: gen_screens.py screens.txt screen_windows.inc

For every window the output holds a label `window_NAME`, the constants
`window_NAME_width` / `window_NAME_height`, and one `db` line per row with
the (character, attribute) pairs in code page 437. screen.asm puts the
labels into the window table and checks offsets and sizes against the
layout; this script only draws.
"""
import shlex
import sys

ATTR_BODY = 0x70
ATTR_TITLE = 0x4F
ATTR_BRIGHT = 0x7F

# Code page 437 shows glyphs for the control codes too; Python's codec maps
# them to control characters, so the few glyphs used here are named.
GLYPHS = {"♦": 0x04}
SHOWN = {v: k for k, v in GLYPHS.items()}


def cp437(text):
    out = []
    for ch in text:
        if ch in GLYPHS:
            out.append(GLYPHS[ch])
        else:
            out.append(ch.encode("cp437")[0])
    return out


class Window:
    def __init__(self, name, width, height, where):
        self.name, self.width, self.height, self.where = name, width, height, where
        self.cells = [[[0x20, ATTR_BODY] for _ in range(width)] for _ in range(height)]
        self.hline(0, 0, width, "─")
        self.hline(height - 1, 0, width, "─")
        for r in range(height):
            self.put(r, 0, "│")
            self.put(r, width - 1, "│")
        self.put(0, 0, "┌")
        self.put(0, width - 1, "┐")
        self.put(height - 1, 0, "└")
        self.put(height - 1, width - 1, "┘")

    def put(self, row, col, ch, attr=ATTR_BODY):
        if not (0 <= row < self.height and 0 <= col < self.width):
            raise SystemExit(f"{self.where}: cell ({row}, {col}) outside window {self.name}")
        self.cells[row][col] = [cp437(ch)[0], attr]

    def text(self, row, col, text, attr=ATTR_BODY):
        for i, ch in enumerate(text):
            self.put(row, col + i, ch, attr)

    def hline(self, row, col, count, ch, attr=ATTR_BODY):
        for i in range(count):
            self.put(row, col + i, ch, attr)

    def title(self, col, text):
        self.put(0, 1, "┤")
        self.hline(0, 2, self.width - 4, " ", ATTR_TITLE)
        self.text(0, col, text, ATTR_TITLE)
        self.put(0, self.width - 2, "├")

    def box(self, r1, c1, r2, c2):
        self.put(r1, c1, "┌")
        self.hline(r1, c1 + 1, c2 - c1 - 1, "─")
        self.put(r1, c2, "┐")
        for r in range(r1 + 1, r2):
            self.put(r, c1, "│")
            self.put(r, c2, "│", ATTR_BRIGHT)
        self.put(r2, c1, "└", ATTR_BRIGHT)
        self.hline(r2, c1 + 1, c2 - c1 - 1, "─", ATTR_BRIGHT)
        self.put(r2, c2, "┘", ATTR_BRIGHT)


def parse(path):
    windows, win = [], None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            words = shlex.split(line, comments=True)
            if not words:
                continue
            op, args = words[0], words[1:]
            if op == "window":
                if win:
                    raise SystemExit(f"{where}: window {win.name} has no end")
                win = Window(args[0], int(args[1]), int(args[2]), where)
                continue
            if win is None:
                raise SystemExit(f"{where}: {op} outside a window")
            win.where = where
            if op == "end":
                windows.append(win)
                win = None
            elif op == "title":
                win.title(int(args[0]), args[1])
            elif op in ("box", "button"):
                r1, c1, r2, c2 = map(int, args[:4])
                win.box(r1, c1, r2, c2)
                if op == "box" and len(args) > 4:
                    label, col = args[4], int(args[5])
                    win.text(r1, col - 1, " " + label + " ")
                elif op == "button":
                    label, col = args[4], int(args[5])
                    win.text(r1 + 1, col, label)
                    win.put(r1 + 1, col, label[0], ATTR_BRIGHT)
            elif op == "text":
                attr = int(args[3], 16) if len(args) > 3 else ATTR_BODY
                win.text(int(args[0]), int(args[1]), args[2], attr)
            elif op == "fill":
                attr = int(args[4], 16) if len(args) > 4 else ATTR_BODY
                win.hline(int(args[0]), int(args[1]), int(args[2]), args[3], attr)
            else:
                raise SystemExit(f"{where}: unknown word {op}")
    if win:
        raise SystemExit(f"{path}: window {win.name} has no end")
    return windows


def main():
    windows = parse(sys.argv[1])
    lines = ["; Generated from screens.txt by gen_screens.py. Do not edit.", ""]
    for w in windows:
        lines.append(f"window_{w.name}_width  equ {w.width}")
        lines.append(f"window_{w.name}_height equ {w.height}")
        lines.append(f"window_{w.name}:")
        for r, row in enumerate(w.cells):
            shown = "".join(SHOWN.get(c) or bytes([c]).decode("cp437") for c, _ in row)
            lines.append(f"        ; row {r:2}: {shown}")
            lines.append("        db " + ", ".join(f"0x{c:02X},0x{a:02X}" for c, a in row))
        lines.append(f"window_{w.name}_end:")
        lines.append("")
    lines.append(f"screen_window_count equ {len(windows)}")
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
