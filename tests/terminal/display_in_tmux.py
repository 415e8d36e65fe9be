#!/usr/bin/env python3
"""The display in a real terminal: the display probe (display_probe.cpp) in a tmux pane, whose
screen (capture-pane with its colours) must show what video memory holds at each checkpoint.

Usage: display_in_tmux.py PROBE MODE. tmux passes on its own terminfo name (tmux-256color or
screen), so the probe uses that entry's capabilities.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CHECKPOINTS = 4
SKIP = 77

LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def glyph(b):
    if b < 32:
        return LOW[b]
    if b == 0x7F:
        return "\u2302"
    return bytes([b]).decode("cp866")


def expected(ch, attr, mode):
    """(char, fg, bg, bold, reverse); colours as ("p", n), ("rgb", n) or None (default)."""
    fg, bg = attr & 15, (attr >> 4) & 7
    c = glyph(ch)
    if mode == "mono":
        return (" " if fg == bg else c, None, None, fg >= 8, bg != 0)
    if mode == "truecolor":
        return (c, ("rgb", CGA[fg]), ("rgb", CGA[bg]), False, False)
    return (c, ("p", ANSI[fg & 7] + (fg & 8)), ("p", ANSI[bg]), False, False)


def parse_pane(text):
    """The cells of capture-pane -p -e -N: rows of (char, fg, bg, bold, reverse). Its colour
    codes name only changes, from one line on to the next."""
    rows = []
    fg = bg = None
    bold = reverse = False
    for line in text.split("\n")[:25]:
        row = []
        for part in re.split(r"(\x1b\[[0-9;:]*m)", line):
            if part.startswith("\x1b["):
                params = [int(p) if p else 0 for p in re.split("[;:]", part[2:-1])] or [0]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg = bg = None
                        bold = reverse = False
                    elif p == 1:
                        bold = True
                    elif p == 22:
                        bold = False
                    elif p == 7:
                        reverse = True
                    elif p == 27:
                        reverse = False
                    elif 30 <= p <= 37:
                        fg = ("p", p - 30)
                    elif 90 <= p <= 97:
                        fg = ("p", p - 90 + 8)
                    elif 40 <= p <= 47:
                        bg = ("p", p - 40)
                    elif p in (39, 49):
                        fg, bg = (None, bg) if p == 39 else (fg, None)
                    elif p in (38, 48) and params[i + 1] == 2:
                        rgb = ("rgb", (params[i + 2] << 16) | (params[i + 3] << 8) | params[i + 4])
                        fg, bg = (rgb, bg) if p == 38 else (fg, rgb)
                        i += 4
                    elif p in (38, 48) and params[i + 1] == 5:
                        colour = ("p", params[i + 2])
                        fg, bg = (colour, bg) if p == 38 else (fg, colour)
                        i += 2
                    i += 1
            else:
                row.extend((c, fg, bg, bold, reverse) for c in part)
        rows.append(row)
    return rows


def shows(seen, want):
    if want[0] == " ":
        return seen[0] == " " and seen[2] == want[2] and seen[4] == want[4]
    return seen == want


def wrong_cells(pane, cells, mode):
    """The cells the pane shows otherwise than video memory says: (x, y, seen, want) each."""
    rows = parse_pane(pane)
    wrong = []
    for y in range(25):
        for x in range(80):
            at = (y * 80 + x) * 2
            want = expected(cells[at], cells[at + 1], mode)
            # Cleared cells at a line's end are left out of the capture.
            seen = (rows[y][x] if y < len(rows) and x < len(rows[y])
                    else (" ", None, None, False, False))
            if not shows(seen, want):
                wrong.append((x, y, seen, want))
    return wrong


def main():
    probe, mode = sys.argv[1:3]
    if shutil.which("tmux") is None:
        print("skipped: no tmux")
        return SKIP
    socket = f"tasklab-display-{os.getpid()}"
    tmux = ["tmux", "-L", socket]
    with tempfile.TemporaryDirectory() as folder:
        try:
            subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "80",
                                   "-y", "25", f"{probe} {folder} {CHECKPOINTS} {mode}"],
                           check=True)
            failures = 0
            for n in range(1, CHECKPOINTS + 1):
                path = os.path.join(folder, f"checkpoint-{n}")
                deadline = time.monotonic() + 20
                while not os.path.exists(path):
                    if time.monotonic() > deadline:
                        print(f"no checkpoint {n}")
                        return 1
                    time.sleep(0.05)
                with open(path, "rb") as f:
                    cells = f.read()
                # The display's last frame reaches the pane a moment after the checkpoint: the
                # pane is looked at until it shows video memory, for a few seconds at most.
                deadline = time.monotonic() + 10
                while True:
                    pane = subprocess.run(tmux + ["capture-pane", "-p", "-e", "-N", "-t", "t"],
                                          capture_output=True, text=True, check=True).stdout
                    wrong = wrong_cells(pane, cells, mode)
                    if not wrong or time.monotonic() > deadline:
                        break
                    time.sleep(0.05)
                for x, y, seen, want in wrong[:5]:
                    print(f"checkpoint {n}: cell ({x + 1}, {y + 1}) shows {seen}, not {want}")
                print(f"checkpoint {n}: "
                      f"{f'{len(wrong)} cells wrong' if wrong else 'the pane shows video memory'}")
                failures += len(wrong)
                subprocess.run(tmux + ["send-keys", "-t", "t", "n"], check=True)
            return 0 if failures == 0 else 1
        finally:
            subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    sys.exit(main())
