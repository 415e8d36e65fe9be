#!/usr/bin/env python3
"""Fault tests of the real program in a real terminal (tmux, on a server of the test's own).

    terminal_faults.py PROGRAM flood|stall|signals|jobs|interrupts|forged|catch_up|suspend|faketime

flood    keys for 5 s, 10,000 a second or as many as tmux passes on (the rate it reached is
         printed: it measures the driver, not the program): the program stays responsive (the
         screen whole, the clock current), its memory flat, and Esc still ends it with exit code 0.
stall    the terminal stops reading for 8 s (its tmux server stopped): the program's interrupts and
         threads go on (processor time used, the clock current afterwards), memory stays flat,
         and once the terminal reads again the screen is whole.
signals  SIGTSTP then SIGCONT three times while the whole program runs: stopped, the terminal is
         restored; continued, the screen is whole again. A storm of 2,000 SIGWINCH (with no change
         of size) leaves it running, whole and current. The give-back on SIGTERM, SIGHUP, SIGQUIT
         and a crash, and storms of real resizes, are the terminal tests' (tests/terminal).
jobs     job control in a shell that does it as bash does: stopped (SIGTSTP), continued in the
         background it runs on without touching the terminal and without stopping again; a key
         typed meanwhile waits; brought to the foreground it takes the terminal again and keys
         act. `kill %1` on the stopped job ends it. SIGTTIN and SIGTTOU sent from outside stop
         it with the terminal given back, as SIGTSTP does.
interrupts  a thousand of each of the two real-time signals the program takes as its timer and
         keyboard interrupts, sent from outside: they are not its interrupts, so the clock keeps
         time and no key acts.
forged   the same signals queued from outside with a chosen si_code (rt_sigqueueinfo and
         rt_tgsigqueueinfo): 2,000 that claim to come from a POSIX timer (SI_TIMER) and a few
         hundred with each other code a process may give (every negative one but SI_TKILL, which
         the kernel keeps for tgkill). The clock keeps time, the dispatcher's ticks (the BIOS tick
         count in the run's trace) follow the real time, and no key acts.
catch_up the clock right within a second after 10 s stopped by SIGTSTP and `fg`, and after 5 s
         of SIGSTOP and SIGCONT: the ticks that fell due meanwhile are raised afterwards.
suspend  Ctrl+Z stops the program as a shell's job, the terminal given back; `fg` brings it
         back; Ctrl+C ends it.
lock     a second copy of another user's in the same terminal (who cannot open the terminal's
         node again) is refused; another program's lock is named; a copy with no way to the
         node says it runs unlocked. Skips (77) without root or setpriv.
faketime under faketime (a start before midnight, before 1970, across the clock's 0, ten times
         as fast, standing still; a clock that jumps back and forward while it runs) the clock
         moves and Esc or Ctrl+C ends the program. Skips (77) without faketime.

Exits with 0 when every check passed; prints each failed check.
"""

import ctypes
import datetime
import glob
import os
import platform
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

COLUMNS, ROWS = 80, 25
TITLE = "Процесс работы с простыми числами"
HELP = [
    "F1 - Старт/Стоп потока поиска      F2 - Старт/Стоп потока вывода",
    "F3 - Старт/Стоп движения строки    F4 - Старт/Стоп часов",
    "F5 - Старт/Стоп движения символа",
    "0/1 - +/- время потока поиска      2/3 - +/- время потока вывода",
    "4/5 - +/- скорости бегущей строки, 7/6 - +/- скорости движения символа",
    "Esc - выход",
]
RSS_GROWTH_LIMIT_KIB = 256

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}", flush=True)
    return condition


def wait_for(predicate, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


class Terminal:
    """The program in a tmux pane, started as its foreground job by job_shell.py, which keeps the
    pane's terminal settings from before the start and after the end, and the exit status."""

    def __init__(self, program, folder, jobs=False, env=None, args=("1", "0")):
        self.socket = f"tasklab-faults-{os.getpid()}-{random.randrange(1 << 30)}"
        self.folder = folder
        for name in ("before", "after", "status", "stops", "stopped", "commands"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                os.remove(path)
        shell = os.path.join(os.path.dirname(os.path.abspath(__file__)), "job_shell.py")
        variables = [f"{name}={value}" for name, value in (env or {}).items()]
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
                  "-s", "faults", *(a for v in variables for a in ("-e", v)), sys.executable,
                  shell, *(["--jobs"] if jobs else []), folder, program, *args)
        self.tmux("set-option", "-g", "escape-time", "0")
        self.tmux("set-option", "-g", "remain-on-exit", "on")
        self.shell = int(self.display("#{pane_pid}"))
        self.server = int(self.display("#{pid}"))
        self.tty = self.display("#{pane_tty}")
        check(wait_for(lambda: self.program() is not None, 5), "the program started")
        self.pid = self.program()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True,
                              text=True, timeout=20).stdout

    def display(self, text):
        return self.tmux("display-message", "-p", "-t", "faults", text).strip()

    def program(self):
        try:
            with open(f"/proc/{self.shell}/task/{self.shell}/children") as f:
                children = f.read().split()
        except OSError:
            return None
        return int(children[0]) if children else None

    def screen(self):
        return self.tmux("capture-pane", "-p", "-N", "-t", "faults").split("\n")[:ROWS]

    def modes(self):
        """Cursor shown, alternate screen on, application keypad on: as 0s and 1s."""
        return self.display("#{cursor_flag} #{alternate_on} #{keypad_flag}").split()

    def keys(self, *keys, literal=False):
        self.tmux("send-keys", "-t", "faults", *(["-l"] if literal else []), *keys)

    def command(self, line):
        """A job-control command to the shell (started with jobs=True)."""
        with open(os.path.join(self.folder, "commands"), "w") as f:
            f.write(line + "\n")

    def stops(self):
        try:
            with open(os.path.join(self.folder, "stops")) as f:
                return int(f.read())
        except (OSError, ValueError):
            return 0

    def ended(self):
        return os.path.exists(os.path.join(self.folder, "after"))

    def exit_status(self):
        with open(os.path.join(self.folder, "status")) as f:
            return int(f.read())

    def settings_restored(self):
        with open(os.path.join(self.folder, "before")) as b, \
                open(os.path.join(self.folder, "after")) as a:
            return b.read() == a.read()

    def settings_at_stop_restored(self):
        """The settings the program left when it stopped (the shell started with jobs=True)."""
        with open(os.path.join(self.folder, "before")) as b, \
                open(os.path.join(self.folder, "stopped")) as s:
            return b.read() == s.read()

    def close(self):
        self.tmux("kill-server")


def glyph_matches(shown, expected):
    """A row's text against what it must show; the moving symbol (an O) may cover one cell."""
    if len(shown) < len(expected):
        shown = shown.ljust(len(expected))
    covered = [i for i, (s, e) in enumerate(zip(shown, expected)) if s != e]
    return not covered or (len(covered) == 1 and shown[covered[0]] == "O")


def screen_whole(rows):
    if len(rows) < ROWS:
        return False
    return (glyph_matches(rows[1][24:57], TITLE) and glyph_matches(rows[2][29:37], "Поток 1:")
            and glyph_matches(rows[3][29:37], "Поток 2:")
            and all(glyph_matches(rows[17 + i][1:1 + len(h)], h) for i, h in enumerate(HELP)))


def clock_lag(rows):
    """How far the clock in the upper left lies behind the time of day, in seconds (less than 0
    ahead), or None while it cannot be read. It shows whole seconds: a clock that is right lags
    by 0 to 1 s."""
    text = rows[0][:8] if rows else ""
    try:
        shown = datetime.datetime.strptime(text, "%H:%M:%S").time()
    except ValueError:
        return None
    now = datetime.datetime.now()
    lag = (now - datetime.datetime.combine(now.date(), shown)).total_seconds()
    return lag - 86400 if lag > 43200 else lag + 86400 if lag < -43200 else lag


def clock_current(rows):
    """The clock in the upper left shows the time of day within a few seconds."""
    lag = clock_lag(rows)
    return lag is not None and abs(lag) <= 3


def running_whole(term):
    """The screen whole and the clock current, on one capture of the pane."""
    rows = term.screen()
    return screen_whole(rows) and clock_current(rows)


def clock_right(term):
    """The clock right within a second, read while the moving symbol leaves it whole."""
    lag = clock_lag(term.screen())
    return lag is not None and -0.5 <= lag <= 1.5


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_nanos(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


def start(program, folder, jobs=False, env=None, args=("1", "0")):
    term = Terminal(program, folder, jobs, env, args)
    check(wait_for(lambda: screen_whole(term.screen()), 5), "the screen is drawn after the start")
    return term


def settled(term):
    """Waits until the program runs as it will from then on: the screen whole and the clock moved
    on once since the start was drawn (the ticks taken, a frame of the tick's changes shown)."""
    first = term.screen()[0][:8]

    def moved_on():
        rows = term.screen()
        return screen_whole(rows) and clock_current(rows) and rows[0][:8] != first

    check(wait_for(moved_on, 3),
          f"the program runs after the start (its clock moves on from {first})")


def end_with_esc(term, what):
    term.keys("Escape")
    if check(wait_for(term.ended, 5), f"Esc ends the program {what}"):
        check(term.exit_status() == 0, f"exit code 0 after Esc {what}")
        check(term.settings_restored(), f"terminal settings restored after Esc {what}")
        check(term.modes() == ["1", "0", "0"], f"cursor shown, main screen, normal keypad {what}")


def test_flood(program, folder):
    term = start(program, folder)
    try:
        settled(term)
        rss0 = rss_kib(term.pid)
        rng = random.Random(8)
        alphabet = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                    "!@#$%^&*()-=_+[]{};:'\",.<>/?`~ \\|йцукенгшщзхъфывапролджэячсмитьбю№")
        sent, started = 0, time.monotonic()
        while time.monotonic() - started < 5:
            chunk = "".join(rng.choice(alphabet) for _ in range(500))
            term.keys(chunk, literal=True)
            term.keys(rng.choice(["F1", "F2", "F3", "F4", "F5", "KP1", "Enter", "BSpace"]))
            sent += 501
            time.sleep(max(0.0, started + sent / 10000 - time.monotonic()))
        rate = sent / (time.monotonic() - started)
        # tmux's own pace, which a loaded machine slows: a figure of the driver, not a check.
        print(f"flood: tmux sent {sent} keys at {rate:.0f} a second (asked: 10,000)", flush=True)
        check(process_state(term.pid) not in ("gone", "Z"), "the program survives the flood")
        check(wait_for(lambda: running_whole(term), 3),
              "after the flood the screen is whole and the clock current")
        rss1 = rss_kib(term.pid)
        print(f"flood: resident memory {rss0} KiB before, {rss1} KiB after", flush=True)
        check(rss1 - rss0 <= RSS_GROWTH_LIMIT_KIB, "memory stays flat under the flood")
        end_with_esc(term, "after the flood")
    finally:
        term.close()


def test_stall(program, folder):
    term = start(program, folder)
    try:
        settled(term)
        rss0, cpu0 = rss_kib(term.pid), cpu_nanos(term.pid)
        os.kill(term.server, signal.SIGSTOP)  # the terminal stops reading
        try:
            time.sleep(8)
            cpu1, rss1 = cpu_nanos(term.pid), rss_kib(term.pid)
            threads = len(os.listdir(f"/proc/{term.pid}/task"))
        finally:
            os.kill(term.server, signal.SIGCONT)
        print(f"stall: {(cpu1 - cpu0) / 1e6:.0f} ms of processor time in 8 s, resident memory "
              f"{rss0} KiB before, {rss1} KiB during, {threads} threads", flush=True)
        check(cpu1 - cpu0 > 5_000_000, "the program goes on working while the terminal stalls")
        check(rss1 - rss0 <= RSS_GROWTH_LIMIT_KIB, "memory stays flat while the terminal stalls")
        check(wait_for(lambda: running_whole(term), 3),
              "after the stall the screen is whole and the clock current")
        end_with_esc(term, "after the stall")
    finally:
        term.close()


def test_signals(program, folder):
    term = start(program, folder)
    try:
        for round_ in range(3):
            os.kill(term.pid, signal.SIGTSTP)
            check(wait_for(lambda: process_state(term.pid) == "T", 3),
                  f"SIGTSTP stops the program (round {round_ + 1})")
            check(wait_for(lambda: term.modes() == ["1", "0", "0"], 3),
                  f"stopped, the terminal is given back (round {round_ + 1})")
            settings = subprocess.run(["stty", "-F", term.tty, "-a"], capture_output=True,
                                      text=True).stdout.split()
            check("icanon" in settings and "echo" in settings,
                  f"stopped, the terminal is in its own mode again (round {round_ + 1})")
            os.kill(term.pid, signal.SIGCONT)
            check(wait_for(lambda: term.modes()[1:2] == ["1"] and screen_whole(term.screen()), 3),
                  f"after SIGCONT the screen is whole again (round {round_ + 1})")
        for _ in range(2000):
            os.kill(term.pid, signal.SIGWINCH)
        check(process_state(term.pid) not in ("gone", "Z"), "the program survives a SIGWINCH storm")
        check(wait_for(lambda: running_whole(term), 3),
              "after a SIGWINCH storm the screen is whole and the clock current")
        end_with_esc(term, "after the signals")
    finally:
        term.close()


DELAY_INDICATOR = re.compile(r"Задержка движения символа +([0-9]+) \[1-50\]")


def delay_value(term):
    """The symbol's delay as its indicator on row 23 shows it, or None while the moving symbol
    covers part of it, or the screen is not the program's."""
    match = DELAY_INDICATOR.search(term.screen()[22])
    return int(match.group(1)) if match else None


def delay_shown(term):
    """The delay shown, waiting for the moving symbol to pass."""
    wait_for(lambda: delay_value(term) is not None, 3)
    return delay_value(term)


def stop_from_outside(term, sig, what):
    stops = term.stops()
    os.kill(term.pid, sig)
    if check(wait_for(lambda: process_state(term.pid) == "T" and term.stops() > stops, 3),
             f"{what} stops the program"):
        check(term.modes() == ["1", "0", "0"] and term.settings_at_stop_restored(),
              f"stopped by {what}, the terminal is given back (settings and modes)")


def foreground(term, what):
    term.command("fg")
    check(wait_for(lambda: term.modes()[1:2] == ["1"] and screen_whole(term.screen()), 3),
          f"brought to the foreground {what}, it takes the terminal again and redraws it whole")


def test_jobs(program, folder):
    term = start(program, folder, jobs=True)
    try:
        delay = delay_shown(term)
        stop_from_outside(term, signal.SIGTSTP, "SIGTSTP")
        term.command("bg")
        check(wait_for(lambda: process_state(term.pid) not in ("T", "t"), 3),
              "continued in the background, it runs")
        term.keys("7")  # typed while the program is in the background: it waits
        time.sleep(1)
        check(process_state(term.pid) not in ("T", "t", "gone", "Z") and term.stops() == 1,
              "in the background it runs on and does not stop again (no terminal access)")
        check(term.modes() == ["1", "0", "0"], "in the background it leaves the terminal alone")
        foreground(term, "after bg")
        check(wait_for(lambda: delay_value(term) == delay - 1, 3),
              "in the foreground again, the key typed in the background acts")
        term.keys("6")
        check(wait_for(lambda: delay_value(term) == delay, 3),
              "in the foreground again, a new key acts")
        for sig, name in ((signal.SIGTTIN, "SIGTTIN"), (signal.SIGTTOU, "SIGTTOU")):
            stop_from_outside(term, sig, f"{name} from outside")
            foreground(term, f"after {name}")
        end_with_esc(term, "after job control")
    finally:
        term.close()

    term = start(program, folder, jobs=True)
    try:
        stop_from_outside(term, signal.SIGTSTP, "SIGTSTP")
        term.command("kill")
        if check(wait_for(term.ended, 5), "kill %1 on the stopped program ends it"):
            check(term.exit_status() == 128 + signal.SIGTERM, "kill %1: ended by SIGTERM")
            check(term.settings_restored(), "kill %1: terminal settings restored")
            check(term.modes() == ["1", "0", "0"], "kill %1: cursor shown, main screen")
    finally:
        term.close()


def test_catch_up(program, folder):
    """The ticks that fell due while the program was stopped are raised afterwards, so the clock
    is right again: a stop by SIGTSTP of 10 s and `fg`, and a SIGSTOP of 5 s and SIGCONT."""
    term = start(program, folder, jobs=True)
    try:
        check(wait_for(lambda: clock_right(term), 5),
              f"the clock is right at the start (shows {term.screen()[0][:8]})")
        stop_from_outside(term, signal.SIGTSTP, "SIGTSTP")
        time.sleep(10)
        foreground(term, "after 10 s stopped")
        check(wait_for(lambda: clock_right(term), 3),
              f"after 10 s stopped the clock is right within a second "
              f"(it lags {clock_lag(term.screen())} s)")
        end_with_esc(term, "after the stop")
    finally:
        term.close()
    # Stopped and continued from outside, with no shell taking the terminal meanwhile.
    term = start(program, folder)
    try:
        check(wait_for(lambda: clock_right(term), 5), "the clock is right at the start")
        os.kill(term.pid, signal.SIGSTOP)
        check(wait_for(lambda: process_state(term.pid) == "T", 3), "SIGSTOP stops the program")
        time.sleep(5)
        os.kill(term.pid, signal.SIGCONT)
        check(wait_for(lambda: clock_right(term), 3),
              f"after 5 s of SIGSTOP the clock is right within a second "
              f"(it lags {clock_lag(term.screen())} s)")
        end_with_esc(term, "after SIGSTOP and SIGCONT")
    finally:
        term.close()


def test_suspend(program, folder):
    """Ctrl+Z suspends the program as a terminal's Ctrl+Z suspends any job, the terminal given
    back; `fg` brings it back, keys act, and Ctrl+C still ends it."""
    term = start(program, folder, jobs=True)
    try:
        delay = delay_shown(term)
        term.keys("C-z")
        if check(wait_for(lambda: process_state(term.pid) == "T" and term.stops() == 1, 3),
                 "Ctrl+Z stops the program"):
            check(term.modes() == ["1", "0", "0"] and term.settings_at_stop_restored(),
                  "stopped by Ctrl+Z, the terminal is given back (settings and modes)")
        foreground(term, "after Ctrl+Z")
        term.keys("7")
        check(wait_for(lambda: delay_value(term) == delay - 1, 3), "after fg a key acts")
        term.keys("C-z")
        check(wait_for(lambda: process_state(term.pid) == "T" and term.stops() == 2, 3),
              "Ctrl+Z stops it again")
        foreground(term, "after the second Ctrl+Z")
        term.keys("C-c")
        if check(wait_for(term.ended, 5), "Ctrl+C ends the program"):
            check(term.exit_status() == 0, "exit code 0 after Ctrl+C")
            check(term.settings_restored(), "terminal settings restored after Ctrl+C")
            check(term.modes() == ["1", "0", "0"], "cursor shown, main screen after Ctrl+C")
    finally:
        term.close()


FAKETIME = shutil.which("faketime")
# Clocks as libfaketime fakes them (for the monotonic clock as well): a start just before
# midnight, a start before 1970 that crosses the monotonic clock's zero, a clock ten times as
# fast, one that stands still, and one that jumps back an hour and forward two while the
# program runs (FAKETIME_NO_CACHE rereads the file at each reading).
FAKED_CLOCKS = [("@2026-12-30 23:59:55", "Escape"), ("@1960-01-01 00:00:00", "C-c"),
                ("@1969-12-31 23:59:58", "Escape"), ("+0 x10", "Escape"),
                ("2026-12-30 12:00:00", "C-c")]


def test_faketime(program, folder):
    """Under a faked clock the program runs, and Esc and Ctrl+C end it, whatever the clock says;
    a clock that jumps back or forward is taken as a stop, not as a hang."""
    if FAKETIME is None:
        print("SKIPPED: faketime (Debian's faketime) is not installed", flush=True)
        sys.exit(77)
    for spec, key in FAKED_CLOCKS:
        term = start(FAKETIME, folder, args=("-f", spec, program, "1", "0"))
        try:
            first = term.screen()[0][:8]
            check(wait_for(lambda: term.screen()[0][:8] != first, 5),
                  f"faketime {spec}: the clock moves (shows {first})")
            term.keys(key)
            if check(wait_for(term.ended, 5), f"faketime {spec}: {key} ends the program"):
                check(term.exit_status() == 0 and term.settings_restored(),
                      f"faketime {spec}: exit code 0 and the terminal as before")
        finally:
            term.close()
    stamp = os.path.join(folder, "faked-time")
    with open(stamp, "w") as f:
        f.write("@2026-12-30 12:00:00\n")
    # libfaketime itself, which reads the time from the file at each reading.
    library = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") or [""])[0]
    term = start("/usr/bin/env", folder, args=(
        f"LD_PRELOAD={library}", f"FAKETIME_TIMESTAMP_FILE={stamp}", "FAKETIME_NO_CACHE=1",
        program, "1", "0"))
    try:
        for jump in ("@2026-12-30 11:00:00", "@2026-12-30 13:00:00"):
            time.sleep(1)
            with open(stamp, "w") as f:
                f.write(jump + "\n")
            seen = term.screen()[0][:8]
            check(wait_for(lambda: term.screen()[0][:8] not in (seen, ""), 5),
                  f"the clock jumps to {jump}: the program's clock goes on (shows {seen})")
        delay = delay_shown(term)
        term.keys("7")
        check(wait_for(lambda: delay_value(term) == delay - 1, 3), "after the jumps a key acts")
        term.keys("Escape")
        check(wait_for(term.ended, 5) and term.exit_status() == 0,
              "after the jumps Esc ends the program")
    finally:
        term.close()


NOBODY = 65534  # the user that the cases of another user's run as
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def remove_files(folder, *names):
    """Removes those of the files that are there: a case's marks, before the next case."""
    for name in names:
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))


def copy_for_another_user(program):
    """A folder of its own in /tmp that any user may enter, with a copy of the program there that
    another user may run (the test's own folders are closed to them). The caller removes it."""
    place = tempfile.mkdtemp(dir="/tmp")
    os.chmod(place, 0o755)
    copy = os.path.join(place, "tasklab")
    shutil.copy(program, copy)
    return place, copy


def test_lock(program, folder):
    """The terminal's lock without a second open of its node: a second copy started by another
    user in the same terminal (who may not open the terminal's node, which is root's) is refused;
    a lock another program holds is named as such; a copy that has no way to the node says in one
    line that it runs unlocked."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("SKIPPED: needs root and setpriv, to run the program as another user", flush=True)
        sys.exit(77)
    # The program where another user may run it, and a folder where it may write.
    place, copy = copy_for_another_user(program)
    try:
        out = os.path.join(place, "out")
        os.mkdir(out)
        os.chmod(out, 0o777)
        nobody = " ".join(AS_NOBODY)

        # A copy of another user's, with the terminal's descriptors inherited.
        script = (f"{copy} 1 0 & while [ ! -e {out}/go ]; do sleep 0.05; done; "
                  f"{nobody} {copy} 2 0 2> {out}/err; echo $? > {out}/rc; wait")
        term = start("/bin/sh", folder, args=("-c", script))
        try:
            open(os.path.join(out, "go"), "w").close()
            check(wait_for(lambda: read_text(f"{out}/rc") != "", 5),
                  "a second copy of another user's ends")
            err = read_text(f"{out}/err").splitlines()
            check(read_text(f"{out}/rc").strip() == "1" and len(err) == 1 and
                  "терминал занят: на нём уже работает другая копия программы" in err[0],
                  f"the second copy is refused in one line, exit 1: {err}")
            check(screen_whole(term.screen()), "the first copy's screen is left whole")
            delay = delay_shown(term)
            if check(delay is not None, "the first copy's indicators are shown"):
                term.keys("7")
                check(wait_for(lambda: delay_value(term) == delay - 1, 3),
                      "the first copy takes keys")
        finally:
            term.close()

        # Another program holds the lock.
        remove_files(out, "go", "rc", "err")
        locker = (f"import fcntl, time; fcntl.lockf(1, fcntl.LOCK_EX); "
                  f"open('{out}/go', 'w').close(); time.sleep(60)")
        script = (f"{sys.executable} -c \"{locker}\" & while [ ! -e {out}/go ]; do sleep 0.05; "
                  f"done; {copy} 1 0 2> {out}/err; echo $? > {out}/rc; sleep 60")
        term = Terminal("/bin/sh", folder, args=("-c", script))
        try:
            check(wait_for(lambda: read_text(f"{out}/rc") != "", 5),
                  "with another program's lock on the terminal the program ends")
            err = read_text(f"{out}/err").splitlines()
            check(read_text(f"{out}/rc").strip() == "1" and len(err) == 1 and
                  "терминал занят: его заблокировала другая программа (python" in err[0],
                  f"the lock of another program is named in one line, exit 1: {err}")
        finally:
            term.close()

        # No descriptor on the terminal, and its node not to be opened: unlocked, and said so.
        remove_files(out, "rc", "err")
        script = (f"{nobody} {copy} 1 0 < /dev/null > /dev/null 2> {out}/err; "
                  f"echo $? > {out}/rc")
        term = start("/bin/sh", folder, args=("-c", script))
        try:
            err = read_text(f"{out}/err").splitlines()
            check(len(err) == 1 and "терминал не заблокирован" in err[0],
                  f"running unlocked, it says so in one line: {err}")
            term.keys("Escape")
            check(wait_for(lambda: read_text(f"{out}/rc").strip() == "0", 5),
                  "unlocked, Esc ends it with exit code 0")
        finally:
            term.close()
    finally:
        shutil.rmtree(place, ignore_errors=True)


def test_interrupts(program, folder):
    term = start(program, folder)
    try:
        settled(term)
        delay = delay_shown(term)
        term.keys("7")
        check(wait_for(lambda: delay_value(term) == delay - 1, 3), "a key acts")
        for _ in range(1000):
            os.kill(term.pid, signal.SIGRTMIN)
            os.kill(term.pid, signal.SIGRTMIN + 1)
        check(process_state(term.pid) not in ("gone", "Z"), "the program survives the storm")
        check(wait_for(lambda: running_whole(term), 3),
              f"after a storm of outside interrupts the clock keeps time "
              f"(shows {term.screen()[0][:8]})")
        check(delay_shown(term) == delay - 1, "no key acts from outside interrupts")
        end_with_esc(term, "after the interrupt storm")
    finally:
        term.close()


# The system calls that queue a signal with a siginfo of the sender's own making.
QUEUE_SYSCALLS = {"x86_64": (129, 297), "aarch64": (138, 240)}  # rt_sigqueueinfo, rt_tgsigqueueinfo
SI_TIMER = -2
# Every si_code another process may queue: the kernel refuses zero and above (those are its own)
# and SI_TKILL (-6). SI_QUEUE, SI_MESGQ, SI_ASYNCIO, SI_SIGIO, SI_DETHREAD, SI_ASYNCNL, and two
# that name nothing.
OTHER_CODES = [-1, -3, -4, -5, -7, -60, -8, -100]
FORGED_TIMER_SIGNALS = 2000
FORGED_OTHER_SIGNALS = 200
TICK_SECONDS = 65536 / 1193182
TICKS_PER_DAY = 0x1800B0


class SigInfo(ctypes.Structure):
    """siginfo_t as the kernel reads it: the header, then the sender's pid and uid (the timer's id
    and overrun where si_code is SI_TIMER), then the value; 128 bytes in all."""
    _fields_ = [("signo", ctypes.c_int), ("errno", ctypes.c_int), ("code", ctypes.c_int),
                ("pad", ctypes.c_int), ("pid", ctypes.c_int), ("uid", ctypes.c_uint),
                ("value", ctypes.c_void_p), ("rest", ctypes.c_char * 96)]


def queue_forged(pid, signal_number, code, count, tid=None):
    """Queues count signals with the code to the process (or to one of its threads); a full queue
    is waited out. Returns how many went."""
    libc = ctypes.CDLL(None, use_errno=True)
    process_call, thread_call = QUEUE_SYSCALLS[platform.machine()]
    sent = 0
    for _ in range(count):
        info = SigInfo(signo=signal_number, code=code, pid=os.getpid(), uid=os.getuid())
        for _attempt in range(100):
            if tid is None:
                result = libc.syscall(process_call, pid, signal_number, ctypes.byref(info))
            else:
                result = libc.syscall(thread_call, pid, tid, signal_number, ctypes.byref(info))
            if result == 0:
                sent += 1
                break
            if ctypes.get_errno() != 11:  # EAGAIN: the queue is full for now
                return sent
            time.sleep(0.01)
    return sent


def trace_ticks_follow_time(path):
    """Whether the BIOS tick count of the trace's events grew with the real time between its first
    and its last event, within two ticks (the count the dispatcher's slices are made of)."""
    events = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 6 and parts[0].isdigit():
                events.append((int(parts[0]), int(parts[1])))
    if len(events) < 2:
        return False, "no events"
    (first_micros, first_tick), (last_micros, last_tick) = events[0], events[-1]
    ticks = (last_tick - first_tick) % TICKS_PER_DAY
    expected = (last_micros - first_micros) / 1e6 / TICK_SECONDS
    return abs(ticks - expected) <= 2, f"{ticks} ticks in {expected:.1f} ticks' time"


def test_forged(program, folder):
    trace = os.path.join(folder, "run.trace")
    term = start(program, folder, env={"TASKLAB_TRACE": trace})
    try:
        settled(term)
        delay = delay_shown(term)
        tasks = [int(t) for t in os.listdir(f"/proc/{term.pid}/task")]
        sent = queue_forged(term.pid, signal.SIGRTMIN, SI_TIMER, FORGED_TIMER_SIGNALS)
        check(sent == FORGED_TIMER_SIGNALS, f"{sent} forged timer signals queued")
        for sig in (signal.SIGRTMIN, signal.SIGRTMIN + 1):
            for code in [SI_TIMER] + OTHER_CODES:
                queue_forged(term.pid, sig, code, FORGED_OTHER_SIGNALS)
            for tid in tasks:
                queue_forged(term.pid, sig, SI_TIMER, 20, tid)
        check(process_state(term.pid) not in ("gone", "Z"), "the program survives them")
        check(wait_for(lambda: running_whole(term), 3),
              f"after forged timer signals the clock keeps time (shows {term.screen()[0][:8]})")
        check(delay_shown(term) == delay, "no key acts from forged signals")
        term.keys("7")
        check(wait_for(lambda: delay_value(term) == delay - 1, 3), "a real key still acts")
        end_with_esc(term, "after the forged signals")
        if check(wait_for(lambda: os.path.exists(trace), 5), "the run's trace is written"):
            follow, what = trace_ticks_follow_time(trace)
            check(follow, f"the dispatcher's ticks follow the real time ({what})")
    finally:
        term.close()


def main():
    tests = {"flood": test_flood, "stall": test_stall, "signals": test_signals,
             "jobs": test_jobs, "interrupts": test_interrupts, "forged": test_forged,
             "catch_up": test_catch_up, "suspend": test_suspend, "faketime": test_faketime,
             "lock": test_lock}
    if len(sys.argv) != 3 or sys.argv[2] not in tests:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        tests[sys.argv[2]](program, folder)
    print("passed" if not failures else f"{len(failures)} checks failed", flush=True)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
