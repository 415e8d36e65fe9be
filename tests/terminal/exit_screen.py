#!/usr/bin/python3
"""The program in a pty against a terminal model without an alternate screen (pyte), as GNU
screen with `altscreen off`, xterm with titeInhibit and the Linux console show it: what the
program leaves on the screen stays there after it ends.

    exit_screen.py PROGRAM CASE

The model answers the take-over's queries as the terminal of the case would (a cursor position
report, mode reports, the kitty keyboard protocol, the device attributes) or not at all, decodes
the program's bytes in the terminal's character set, and keeps the modes the program sets. After
Esc it checks the last picture: blank, the cursor shown in the terminal's own style, the keypad
and xterm's Num Lock mode as they were, no synchronized-output code where the terminal does not
know it, and none ending a frame that was never begun (kitty warns of those). The KOI8-R case
makes its locale itself (localedef into a scratch folder, found through LOCPATH).

Exits with 0 when every check passed; prints each failed check.
"""

import codecs
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

SKIPPED = 77  # what ctest counts as a skip

try:
    import pyte
except ImportError:
    print("SKIP: pyte is missing (Debian's python3-pyte; scripts/install-test-deps brings it)")
    sys.exit(SKIPPED)

COLUMNS, ROWS = 80, 25
TITLE_ROW = " " * 24 + "Процесс работы с простыми числами"  # the frame: blanks on blue
HELP_ROW = " 4/5 - +/- скорости бегущей строки, 7/6 - +/- скорости движения символа"
DELAY_ROW = " Esc - выход            Задержка движения символа  12 [1-50]"
SPEED_ROW = "                        Скорость бегущей строки    {} [1-16]"
# Keys as the terminals send them: Alt+4 (ESC 4; kitty's protocol: Alt's press, 4 with Alt, the
# releases), and keypad 4 and 7 in application mode (SS3 t, SS3 w; kitty: its keypad codes).
ALT_4 = b"\x1b4"
KITTY_ALT_4 = b"\x1b[57443u\x1b[52;3u\x1b[57443;3:3u\x1b[52;1:3u"
KEYPAD_4_7 = b"\x1bOt\x1bOw"
KITTY_KEYPAD_4_7 = b"\x1b[57403;129u\x1b[57403;129:3u\x1b[57406;129u\x1b[57406;129:3u"
NO_CHARSET = (b"tasklab: the terminal must be in UTF-8 or in a Cyrillic 8-bit character set "
              b"(KOI8-R, KOI8-U, KOI8-T, ISO-8859-5, CP1251, PT154, RK1048)\n")

# Each case: the terminal's character set, what it answers (None: nothing at all), its modes as
# DECRQM reports them (absent: not answered), whether it speaks the kitty protocol, the program's
# locale, and how the program must end.
CASES = {
    # xterm 379: no mode 2026; Num Lock keypad digits (1035) set, the keypad normal (66 reset).
    # Alt+key as the key with its eighth bit (1036 reset).
    "xterm": dict(charset="utf-8", answers=True, modes={2026: 0, 1035: 1, 1036: 2, 66: 2},
                  kitty=False, locale="C.UTF-8", status=0),
    # kitty: synchronized output and its keyboard protocol.
    "kitty": dict(charset="utf-8", answers=True, modes={2026: 2, 1035: 0, 66: 2}, kitty=True,
                  locale="C.UTF-8", status=0),
    # GNU screen and tmux 3.3 answer the cursor report and the attributes, no modes; LANG=C in a
    # UTF-8 terminal keeps working.
    "screen_lang_c": dict(charset="utf-8", answers=True, modes={}, kitty=False, locale="C",
                          status=0),
    # A slow link: every answer comes after the program's short wait. The late cursor report
    # (CSI 1;3R, the form of Shift+F3) must not stop the running line.
    "slow": dict(charset="utf-8", answers=True, modes={2026: 0, 1035: 1, 1036: 2, 66: 2},
                 kitty=False, locale="C.UTF-8", status=0, delay=0.5),
    # A terminal that answers nothing: the program starts after the short wait.
    "mute": dict(charset="utf-8", answers=False, modes={}, kitty=False, locale="C.UTF-8",
                 status=0),
    # xterm in a KOI8-R locale: each byte a cell; the program speaks KOI8-R.
    "koi8r": dict(charset="koi8_r", answers=True, modes={2026: 0, 1035: 1, 1036: 2, 66: 2},
                  kitty=False, locale="ru_RU.KOI8-R", status=0),
    # An 8-bit terminal in a locale without Cyrillic: one line on stderr, exit code 1.
    "latin1": dict(charset="latin-1", answers=True, modes={2026: 0, 1035: 1, 66: 2}, kitty=False,
                   locale="C", status=1),
}

CSI = re.compile(rb"\x1b\[([\x30-\x3f]*)([\x20-\x2f]*)([\x40-\x7e])")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}", flush=True)
    return condition


class Model:
    """A terminal: pyte's screen for what shows, and the modes pyte does not keep."""

    def __init__(self, case, master):
        self.case = case
        self.master = master
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(case["charset"])(errors="replace")
        self.pending = b""
        self.keypad_application = False
        self.num_lock_digits = case["modes"].get(1035) == 1
        self.meta_escape = case["modes"].get(1036) == 1
        self.kitty_depth = 0
        self.synchronized = False
        self.synchronized_codes = 0
        self.stray_synchronized_ends = 0
        self.cursor_styles = []
        self.everything = b""
        self.last_glyph = ""  # what a repeat (REP, which pyte lacks) repeats
        self.late = []  # answers of a slow link: (when, bytes)

    def answer(self, reply):
        if not self.case["answers"]:
            return
        if self.case.get("delay"):
            self.late.append((time.monotonic() + self.case["delay"], reply))
        else:
            os.write(self.master, reply)

    def send_late(self):
        while self.late and self.late[0][0] <= time.monotonic():
            os.write(self.master, self.late.pop(0)[1])

    def show(self, data):
        text = self.decoder.decode(data)
        self.stream.feed(text)
        if text:
            self.last_glyph = text[-1] if text[-1] >= " " else ""

    def feed(self, data):
        self.everything += data
        data = self.pending + data
        self.pending = b""
        at = 0
        while at < len(data):
            esc = data.find(b"\x1b", at)
            if esc < 0:
                self.show(data[at:])
                break
            self.show(data[at:esc])
            if esc + 1 == len(data):
                self.pending = data[esc:]
                break
            if data[esc + 1:esc + 2] != b"[":
                self.escape(data[esc + 1:esc + 2])
                at = esc + 2
                continue
            match = CSI.match(data, esc)
            if match is None:
                if re.fullmatch(rb"\x1b\[[\x20-\x3f]*", data[esc:]):
                    self.pending = data[esc:]  # a sequence that the next read completes
                    break
                self.show(data[esc:esc + 2])
                at = esc + 2
                continue
            self.control(*match.groups(), match.group(0))
            at = match.end()

    def escape(self, final):
        if final == b"=":
            self.keypad_application = True
        elif final == b">":
            self.keypad_application = False
        else:
            self.show(b"\x1b" + final)

    def control(self, params, intermediates, final, whole):
        private = params[:1] if params[:1] in (b"?", b"<", b">", b"=") else b""
        numbers = params.lstrip(b"?<>=")
        if final == b"n" and params == b"6":
            self.answer(b"\x1b[%d;%dR" % (self.screen.cursor.y + 1, self.screen.cursor.x + 1))
        elif final == b"c" and params in (b"", b"0"):
            self.answer(b"\x1b[?62;22c")
        elif final == b"p" and intermediates == b"$" and private == b"?":
            mode = int(numbers)
            if mode in self.case["modes"]:
                self.answer(b"\x1b[?%d;%d$y" % (mode, self.case["modes"][mode]))
        elif final == b"u":
            if private == b"?" and self.case["kitty"]:
                self.answer(b"\x1b[?%du" % (11 if self.kitty_depth else 0))
            elif private == b">":
                self.kitty_depth += 1
            elif private == b"<":
                self.kitty_depth = max(0, self.kitty_depth - 1)
        elif final == b"b" and private == b"" and self.last_glyph:
            self.stream.feed(self.last_glyph * int(numbers or b"1"))
        elif final == b"q" and intermediates == b" ":
            self.cursor_styles.append(numbers.decode())
        elif private == b"?" and numbers == b"2026" and final in b"hl":
            self.synchronized_codes += 1
            if final == b"l" and not self.synchronized:
                self.stray_synchronized_ends += 1
            self.synchronized = final == b"h"
        elif private == b"?" and numbers == b"1035" and final in b"hl":
            self.num_lock_digits = final == b"h"
        elif private == b"?" and numbers == b"1036" and final in b"hl":
            self.meta_escape = final == b"h"
        else:
            self.show(whole)

    def rows(self):
        return self.screen.display

    def blank(self):
        return all(row.strip() == "" for row in self.rows())


def make_koi8r_locale(folder):
    """ru_RU.KOI8-R in a scratch folder: the test needs no root and no generated system locale."""
    target = os.path.join(folder, "ru_RU.KOI8-R")
    done = subprocess.run(["localedef", "-i", "ru_RU", "-f", "KOI8-R", target],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    # localedef warns about some charmap entries with status 1 and still writes the locale.
    if not os.path.exists(os.path.join(target, "LC_CTYPE")):
        print(done.stdout.decode(errors="replace"))
        print("SKIP: no ru_RU.KOI8-R locale: localedef needs the sources of Debian's 'locales' "
              "(scripts/install-test-deps brings them)")
        sys.exit(SKIPPED)


def start(program, case, folder):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm",
           "LC_ALL": case["locale"]}
    if case["charset"] == "koi8_r":
        make_koi8r_locale(folder)
        env["LOCPATH"] = folder
    stderr = open(os.path.join(folder, "stderr"), "wb")
    process = subprocess.Popen(
        [program, "1", "0"], stdin=slave, stdout=slave, stderr=stderr, env=env,
        start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    stderr.close()
    return master, process


def pump(model, master, seconds, until=lambda: False):
    """Feeds the model what the program writes, for at most the given time or until `until`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not until():
        model.send_late()
        ready, _, _ = select.select([master], [], [], 0.02)
        if not ready:
            continue
        try:
            data = os.read(master, 65536)
        except OSError:
            return False  # the program has ended and closed the terminal
        if not data:
            return False
        model.feed(data)
    return until()


def main():
    program, name = sys.argv[1], sys.argv[2]
    case = CASES[name]
    folder = tempfile.mkdtemp()
    try:
        run(program, name, case, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        sys.exit(1)
    print(f"PASS ({name})")


def run(program, name, case, folder):
    master, process = start(program, case, folder)
    model = Model(case, master)
    if case["status"] == 0:
        shown = pump(model, master, 5, lambda: model.rows()[1].rstrip() == TITLE_ROW and
                     model.rows()[21].rstrip() == HELP_ROW)
        check(shown, f"the screen shows the title in its frame and the help lines; it shows:\n" +
              "\n".join(model.rows()))
        # Alt+4 is 4 to the key handler (Alt's codes around it): the running line speeds up and
        # the program goes on. Keypad 4 and 7 are no digits: nothing changes.
        os.write(master, KITTY_ALT_4 if case["kitty"] else ALT_4)
        check(pump(model, master, 3, lambda: model.rows()[23].rstrip() == SPEED_ROW.format(13)),
              f"Alt+4 raises the running line's speed; row 24 shows {model.rows()[23]!r}")
        os.write(master, KITTY_KEYPAD_4_7 if case["kitty"] else KEYPAD_4_7)
        pump(model, master, 0.5)
        # The moving symbol may cross the rows: they are awaited until it has moved off.
        check(pump(model, master, 3, lambda: model.rows()[22].rstrip() == DELAY_ROW and
                   model.rows()[23].rstrip() == SPEED_ROW.format(13)),
              f"keypad 4 and 7 change nothing; rows 23, 24: {model.rows()[22:24]!r}")
        check(process.poll() is None, "the program still runs")
        # The running line moves (nothing took a late answer for F3).
        line = model.rows()[0][8:]
        check(pump(model, master, 3, lambda: model.rows()[0][8:] != line),
              "the running line moves")
        os.write(master, b"\x1b[27u\x1b[27;1:3u" if case["kitty"] else b"\x1b")
    pump(model, master, 5, lambda: process.poll() is not None)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        check(False, "the program ended within 5 s")
        process.wait()
    pump(model, master, 0.5)
    os.close(master)

    check(process.returncode == case["status"],
          f"exit status {process.returncode}, not {case['status']}")
    with open(os.path.join(folder, "stderr"), "rb") as f:
        stderr = f.read()
    if case["status"] == 0:
        check(stderr == b"", f"nothing on stderr, not {stderr!r}")
    else:
        check(stderr == NO_CHARSET,
              f"the one line on stderr about the character set, {NO_CHARSET!r}, not {stderr!r}")
    check(model.blank(), "the last picture is blank; it shows:\n" + "\n".join(model.rows()))
    check(not model.screen.cursor.hidden, "the cursor is shown")
    check(model.cursor_styles == [], f"no cursor style sent, not {model.cursor_styles}")
    check(not model.keypad_application, "the keypad is normal again")
    check(model.num_lock_digits == (case["modes"].get(1035) == 1),
          "xterm's Num Lock mode (1035) is as it was")
    check(model.meta_escape == (case["modes"].get(1036) == 1),
          "xterm's Alt mode (1036) is as it was")
    check(model.kitty_depth == 0, "the kitty flags are popped")
    if case["modes"].get(2026) in (1, 2):
        check(model.synchronized_codes > 0, "frames are synchronized where the terminal can")
    else:
        check(model.synchronized_codes == 0, "no synchronized output where the terminal lacks it")
    check(model.stray_synchronized_ends == 0, "no end of a synchronized frame never begun")
    prompt = not case.get("delay")  # modes answered in time are used
    if case["status"] == 0 and prompt and case["modes"].get(1035) == 1:
        check(b"\x1b[?1035l" in model.everything, "xterm's Num Lock keypad digits turned off")
    if case["status"] == 0 and prompt and case["modes"].get(1036) == 2:
        check(b"\x1b[?1036h" in model.everything, "xterm's Alt+key as ESC and the key")
    if case["charset"] != "utf-8":
        # An 8-bit terminal takes 80h-9Fh as C1 controls (8Dh RI, 90h DCS, 9Bh CSI, 9Ch ST).
        c1 = sorted({b for b in model.everything if 0x80 <= b <= 0x9F})
        check(not c1, f"no byte of the C1 range sent, not {[hex(b) for b in c1]}")


if __name__ == "__main__":
    main()
