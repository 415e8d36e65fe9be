#!/usr/bin/env python3
"""Fault tests of the real program in a pseudo-terminal of the test's own, whose every byte the
test reads: signals, a paused terminal, a hang-up, resources that run out.

    pty_faults.py PROGRAM signals|startup|stalled|storm|blocked|resources|trace|terminfo

signals    A table of signals sent to the running program: each one whose default action ends a
           process ends it by that signal, with the terminal's settings as before and every
           private mode it set reset in its byte stream; those whose default is to do nothing
           leave it running.
startup    SIGTERM at a spread of moments from 0 to 300 ms after the start, and once while the
           terminal's output is paused in the middle of the take-over (and then let go on): each
           time the settings and the modes are as before.
stalled    SIGTERM, SIGINT, SIGHUP and Esc while the terminal's output is paused (a stalled
           link): each still ends the program within a few seconds, its settings back.
storm      SIGTSTP storms while escape sequences of keys stream in. The program runs here as
           the leader of the terminal's session, with no job control, so SIGTSTP does not stop
           it: the give-back and the retake must not turn a cut sequence into a false Esc.
blocked    Started with every signal blocked, it still runs and a SIGTERM ends it; started with
           SIGHUP ignored (nohup), the loss of its terminal ends it.
resources  A start-up resource that cannot be had (the interval timer, the wake-up eventfd, a
           device thread): one line on standard error naming it and why, exit code 1, the
           terminal as before.
trace      TASKLAB_TRACE: SIGTERM, SIGHUP, SIGINT, SIGQUIT and a crash (SIGSEGV) each end the run
           with the whole log at the path, the file there before replaced and no temporary file left. A path that
           cannot be written (a folder, a missing folder, /dev/full, a read-only file system) is
           told in one line before the terminal is touched, with exit code 1. A file system that
           fills during the run: the end names the path and why, exit code 1, and the file there
           before is kept whole. (The last two in a mount namespace of their own, where
           `unshare -rm` can make one.) Recorded by another user into a sticky folder, where
           root's file takes the log's name during the run: the whole log is kept under its
           temporary name, which the one line on stderr gives (as root only).
terminfo   A terminfo entry that is a FIFO: the program starts as without an entry, and a SIGTERM
           ends it with the terminal as before.

Exits with 0 when every check passed; prints each failed check.
"""

import fcntl
import os
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

COLUMNS, ROWS = 80, 25
TITLE = "Процесс работы с простыми числами".encode()
KITTY_QUERY = b"\x1b[?u"
DEVICE_ATTRIBUTES_REPLY = b"\x1b[?62;22c"
KITTY_REPLY = b"\x1b[?0u"

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_faults import check, failures, wait_for  # noqa: E402  (the fault tests' checks)
from terminal_faults import NOBODY, copy_for_another_user  # noqa: E402  (a run as another user)


class Program:
    """The program as the leader of a session whose controlling terminal is a fresh pty. A thread
    keeps every byte the program writes and answers the terminal queries of the take-over (as a
    terminal with the kitty keyboard protocol when kitty is set)."""

    def __init__(self, program, kitty=False, paused=False, before_exec=None, args=("1", "0"),
                 env=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.settings = termios.tcgetattr(self.slave)
        if paused:
            termios.tcflow(self.slave, termios.TCOOFF)
        self.kitty = kitty
        self.bytes = bytearray()
        self.lock = threading.Lock()
        self.closed = False
        err_read, err_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(self.master)
                os.close(err_read)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                os.dup2(self.slave, 0)
                os.dup2(self.slave, 1)
                os.dup2(err_write, 2)
                os.closerange(3, 1024)  # only the three standard descriptors, whoever runs it
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                for s in (signal.SIGPIPE, signal.SIGXFSZ):  # Python ignores them
                    signal.signal(s, signal.SIG_DFL)
                if before_exec is not None:
                    before_exec()
                os.execve(program, [program, *args], {**os.environ, **(env or {})})
            finally:
                os._exit(127)
        os.close(err_write)
        self.pid = pid
        self.status = None
        self.error_pipe = err_read
        self.errors = bytearray()
        self.errors_ended = False  # every writer of the error pipe has closed it
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        answered = 0
        while True:
            try:
                ready, _, _ = select.select(
                    [self.master] + ([] if self.errors_ended else [self.error_pipe]), [], [], 0.05)
            except (OSError, ValueError):
                return
            if self.closed:
                return
            for fd in ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    chunk = b""
                if fd == self.error_pipe:
                    self.errors += chunk
                    self.errors_ended = not chunk
                    continue
                if not chunk:
                    return
                with self.lock:
                    self.bytes += chunk
                    queries = self.bytes.count(KITTY_QUERY)
                while answered < queries:
                    answered += 1
                    self.send((KITTY_REPLY if self.kitty else b"") + DEVICE_ATTRIBUTES_REPLY)

    def send(self, data):
        try:
            os.write(self.master, data)
        except OSError:
            pass

    def wait_errors(self):
        """Waits until everything the program wrote on standard error has been read."""
        return wait_for(lambda: self.errors_ended, 5, step=0.01)

    def error_lines(self):
        """After the end: the lines the program wrote on standard error, once its last bytes on
        the terminal and on standard error are read."""
        self.drain()
        self.wait_errors()
        return self.errors.decode(errors="replace").splitlines()

    def stream(self):
        with self.lock:
            return bytes(self.bytes)

    def drawn(self):
        return TITLE in self.stream()

    def wait_drawn(self, timeout=10):
        return wait_for(self.drawn, timeout, step=0.01)

    def kill(self, sig):
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            pass

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status

    def wait_end(self, timeout):
        return wait_for(lambda: self.poll() is not None, timeout, step=0.01)

    def ended_by(self):
        """The signal that ended the program, or None when it exited."""
        s = self.status
        return os.WTERMSIG(s) if s is not None and os.WIFSIGNALED(s) else None

    def exit_code(self):
        s = self.status
        return os.WEXITSTATUS(s) if s is not None and os.WIFEXITED(s) else None

    def settings_restored(self):
        return termios.tcgetattr(self.slave) == self.settings

    def drain(self):
        """Lets the reader take the last bytes of a program that has ended."""
        time.sleep(0.05)
        wait_for(lambda: not self._readable(), 1)

    def _readable(self):
        try:
            return bool(select.select([self.master], [], [], 0)[0])
        except (OSError, ValueError):
            return False

    def close(self):
        if self.poll() is None:
            self.kill(signal.SIGKILL)
            self.wait_end(5)
        try:
            termios.tcflow(self.slave, termios.TCOON)
        except termios.error:
            pass
        self.closed = True
        self.reader.join(2)
        for fd in (self.master, self.slave, self.error_pipe):
            try:
                os.close(fd)
            except OSError:
                pass


PRIVATE_MODE = re.compile(rb"\x1b\[\?([0-9;]+)([hlr])")
KEYPAD = re.compile(rb"\x1b([=>])")
KITTY_PUSH = re.compile(rb"\x1b\[>[0-9]*u")
KITTY_POP = re.compile(rb"\x1b\[<([0-9]*)u")
SYNCHRONIZED_OUTPUT = 2026


def modes_left_changed(stream):
    """The terminal modes that the byte stream changes and does not change back: DEC private
    modes (set or reset, then the reverse or XTRESTORE), the application keypad, kitty flags."""
    first, last = {}, {}
    for match in PRIVATE_MODE.finditer(stream):
        for mode in match.group(1).split(b";"):
            first.setdefault(int(mode), match.group(2))
            last[int(mode)] = match.group(2)
    # A mode left as its first change made it; synchronized output (2026) only when a frame was
    # left open, since ending a frame that never began changes nothing.
    left = [f"?{mode}{first[mode].decode()}" for mode in sorted(first)
            if (last[mode] == b"h" if mode == SYNCHRONIZED_OUTPUT else last[mode] == first[mode])]
    keypad = KEYPAD.findall(stream)
    if keypad and keypad[-1] == b"=":
        left.append("application keypad")
    pushed = len(KITTY_PUSH.findall(stream))
    popped = sum(int(n or b"1") for n in KITTY_POP.findall(stream))
    if pushed > popped:
        left.append(f"kitty flags pushed {pushed}, popped {popped}")
    return left


def given_back(prog, what):
    """The terminal's settings as before the start, and every mode the program set reset."""
    prog.drain()
    ok = check(prog.settings_restored(), f"{what}: terminal settings as before")
    left = modes_left_changed(prog.stream())
    return check(not left, f"{what}: modes reset in the byte stream (left: {', '.join(left)})") \
        and ok


# ---- signals ----

def ending_signals():
    """Every signal whose default action ends the process and that a program can catch."""
    names = ["SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM",
             "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGXFSZ", "SIGSTKFLT", "SIGPWR", "SIGIO",
             "SIGPIPE", "SIGSEGV", "SIGABRT", "SIGBUS", "SIGFPE", "SIGILL", "SIGTRAP", "SIGSYS"]
    table = [(name, getattr(signal, name)) for name in names if hasattr(signal, name)]
    # The real-time signals past the two the program takes as its interrupts.
    for n in (2, 3, 10, signal.SIGRTMAX - signal.SIGRTMIN - 1,
              signal.SIGRTMAX - signal.SIGRTMIN):
        table.append((f"SIGRTMIN+{n}", signal.SIGRTMIN + n))
    return table


QUIET_SIGNALS = [("SIGCHLD", signal.SIGCHLD), ("SIGURG", signal.SIGURG),
                 ("SIGWINCH", signal.SIGWINCH), ("SIGCONT", signal.SIGCONT)]


def run_in_parallel(cases, body, width=4):
    for i in range(0, len(cases), width):
        threads = [threading.Thread(target=body, args=case) for case in cases[i:i + width]]
        for t in threads:
            t.start()
        for t in threads:
            t.join()


def test_signals(program):
    def one(name, number):
        prog = Program(program, kitty=True)
        try:
            if not check(prog.wait_drawn(), f"{name}: the screen is drawn"):
                return
            time.sleep(0.1)
            prog.kill(number)
            if check(prog.wait_end(5), f"{name} ends the program"):
                check(prog.ended_by() == number,
                      f"{name}: ended by the signal itself (status {prog.status})")
                given_back(prog, name)
        finally:
            prog.close()

    run_in_parallel(ending_signals(), one)

    def quiet(name, number):
        prog = Program(program, kitty=True)
        try:
            if not check(prog.wait_drawn(), f"{name}: the screen is drawn"):
                return
            for _ in range(20):
                prog.kill(number)
            time.sleep(0.3)
            check(prog.poll() is None, f"{name} leaves the program running")
            prog.kill(signal.SIGTERM)
            if check(prog.wait_end(5), f"after {name}, SIGTERM ends the program"):
                given_back(prog, f"SIGTERM after {name}")
        finally:
            prog.close()

    run_in_parallel(QUIET_SIGNALS, quiet)


# ---- startup ----

def test_startup(program):
    moments = [i * 0.0005 for i in range(20)] + [0.01 + i * 0.01 for i in range(30)]

    def one(delay):
        prog = Program(program)
        try:
            time.sleep(delay)
            prog.kill(signal.SIGTERM)
            if check(prog.wait_end(5), f"SIGTERM {delay * 1000:.1f} ms after the start ends it"):
                given_back(prog, f"SIGTERM {delay * 1000:.1f} ms after the start")
        finally:
            prog.close()

    run_in_parallel([(m,) for m in moments], one)

    # The terminal's output paused from the start: the take-over's first write waits, after the
    # terminal's settings have been changed (a moment after they are seen changed; should the
    # SIGTERM come before the write all the same, no code has gone out either). The output goes
    # on again at once: since none of the take-over's codes went out, none of a give-back may.
    prog = Program(program, paused=True)
    try:
        check(wait_for(lambda: not prog.settings_restored(), 10, step=0.01),
              "a take-over held by a paused terminal changes the settings")
        time.sleep(0.1)
        prog.kill(signal.SIGTERM)
        termios.tcflow(prog.slave, termios.TCOON)
        if check(prog.wait_end(5), "SIGTERM in a take-over held by a paused terminal ends it"):
            given_back(prog, "SIGTERM in a take-over held by a paused terminal")
    finally:
        prog.close()


# ---- stalled ----

def test_stalled(program):
    def one(name, action):
        prog = Program(program)
        try:
            if not check(prog.wait_drawn(), f"{name}: the screen is drawn"):
                return
            time.sleep(0.2)
            termios.tcflow(prog.slave, termios.TCOOFF)  # the terminal takes no more output
            time.sleep(0.5)
            started = time.monotonic()
            action(prog)
            if check(prog.wait_end(6), f"{name} ends the program while the terminal is stalled"):
                print(f"stalled: {name} ended it in {time.monotonic() - started:.2f} s",
                      flush=True)
                check(prog.settings_restored(), f"{name} in a stall: terminal settings as before")
        finally:
            prog.close()

    cases = [(name, lambda p, s=s: p.kill(s))
             for name, s in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT),
                             ("SIGHUP", signal.SIGHUP))]
    cases.append(("Esc", lambda p: p.send(b"\x1b")))
    run_in_parallel(cases, one)


# ---- storm ----

KEY_SEQUENCES = [b"\x1bOP", b"\x1bOQ", b"\x1bOR", b"\x1bOS", b"\x1b[15~", b"\x1b[A", b"\x1b[B",
                 b"\x1b[C", b"\x1b[D", b"\x1b[1;5C", b"\x1b[H", b"\x1b[F"]


def test_storm(program):
    prog = Program(program)
    try:
        if not check(prog.wait_drawn(), "storm: the screen is drawn"):
            return
        time.sleep(0.2)
        stop = threading.Event()

        # Bursts longer than the keyboard's read, so that reads end inside sequences, each
        # followed by a pause longer than the wait for the rest of a sequence: a tail thrown
        # away leaves a lone ESC that settles as Esc.
        def keys():
            i = 0
            while not stop.is_set():
                burst = b"".join(KEY_SEQUENCES[(i + k) % len(KEY_SEQUENCES)] for k in range(100))
                prog.send(burst)
                i += 1
                time.sleep(0.04)

        sender = threading.Thread(target=keys, daemon=True)
        sender.start()
        started, sent = time.monotonic(), 0
        while time.monotonic() - started < 8 and prog.poll() is None:
            prog.kill(signal.SIGTSTP)
            sent += 1
            time.sleep(0.001)
        stop.set()
        sender.join()
        print(f"storm: {sent} SIGTSTP in {time.monotonic() - started:.1f} s", flush=True)
        check(not wait_for(lambda: prog.poll() is not None, 1),
              f"a SIGTSTP storm with keys streaming in leaves the program running "
              f"(status {prog.status})")
        prog.kill(signal.SIGTERM)
        if check(prog.wait_end(5), "storm: SIGTERM ends the program"):
            given_back(prog, "storm: SIGTERM")
    finally:
        prog.close()


# ---- blocked ----

def block_all():
    signal.pthread_sigmask(signal.SIG_BLOCK, set(range(1, signal.NSIG)) - {signal.SIGKILL,
                                                                           signal.SIGSTOP})


def ignore_hang_up():
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


def test_blocked(program):
    prog = Program(program, before_exec=block_all)
    try:
        if check(prog.wait_drawn(), "started with every signal blocked, it draws the screen"):
            # The clock, the running line and the symbol go on drawing: the interrupts run.
            shown = len(prog.stream())
            check(wait_for(lambda: len(prog.stream()) > shown + 200, 4),
                  "started with every signal blocked, the ticks go on")
            for name, s in (("SIGTERM", signal.SIGTERM),):
                prog.kill(s)
                if check(prog.wait_end(5), f"started with every signal blocked, {name} ends it"):
                    given_back(prog, f"{name} with every signal blocked at the start")
    finally:
        prog.close()

    prog = Program(program, before_exec=ignore_hang_up)
    try:
        if check(prog.wait_drawn(), "started under nohup, it draws the screen"):
            time.sleep(0.2)
            os.close(prog.master)  # the terminal hangs up
            prog.master = -1
            check(prog.wait_end(5), "started under nohup, the loss of the terminal ends it")
    finally:
        prog.close()


# ---- resources ----

def limit(kind, value):
    def apply():
        resource.setrlimit(kind, (value, value))
    return apply


def thread_stacks_out_of_reach():
    # Every new thread's stack is as large as the stack limit; the address space holds none.
    resource.setrlimit(resource.RLIMIT_STACK, (1 << 30, 1 << 30))
    resource.setrlimit(resource.RLIMIT_AS, (600 << 20, 600 << 20))


def test_resources(program):
    # Standard input, output and error, then the terminal opened twice, the keyboard's eventfd
    # and the display's own descriptor of the terminal, in this order. The timer's budget on the
    # processor's clock takes a queued signal of its own, kept for it from its creation on.
    cases = [("the terminal's second descriptor", limit(resource.RLIMIT_NOFILE, 4), "open"),
             ("the timer", limit(resource.RLIMIT_SIGPENDING, 0), "timer_create"),
             ("the keyboard's wake-up", limit(resource.RLIMIT_NOFILE, 5), "eventfd"),
             ("the display's descriptor", limit(resource.RLIMIT_NOFILE, 6), "open"),
             ("a device thread", thread_stacks_out_of_reach, "pthread_create")]
    for what, before_exec, call in cases:
        prog = Program(program, before_exec=before_exec)
        try:
            ended = prog.wait_end(5)
            if not check(ended, f"without {what} the program ends"):
                continue
            lines = prog.error_lines()
            print(f"resources: without {what}: exit {prog.exit_code()}, {lines}", flush=True)
            check(prog.exit_code() == 1, f"without {what}: exit code 1 (status {prog.status})")
            check(len(lines) == 1 and call in lines[0] and ": " in lines[0],
                  f"without {what}: one line on standard error naming {call} and why")
            given_back(prog, f"without {what}")
        finally:
            prog.close()


# ---- trace ----

LOG_MAGIC = "tasklab trace 1"
WORKING = "Активен".encode()  # a thread's label: the dispatcher's slices have begun


def whole_log(path):
    """The file is a whole log: its header, events, and run-end last."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return False
    return (len(lines) > 6 and lines[0] == LOG_MAGIC and lines[1] == "arguments 1 0"
            and any(" slice-start " in line for line in lines)
            and lines[-1].split()[2:] == ["run-end", "0", "0", "0"])


def unshare_works():
    try:
        return subprocess.run(["unshare", "-rm", "true"], capture_output=True,
                              timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def refused(prog, what, path, reason):
    """Ended before the terminal was touched, with one line naming the path and why."""
    if not check(prog.wait_end(5), f"{what}: the program ends"):
        return
    lines = prog.error_lines()
    print(f"trace: {what}: exit {prog.exit_code()}, {lines}", flush=True)
    check(prog.exit_code() == 1, f"{what}: exit code 1 (status {prog.status})")
    check(len(lines) == 1 and path in lines[0] and reason in lines[0],
          f"{what}: one line naming {path} and why ({reason})")
    check(prog.stream() == b"" and prog.settings_restored(),
          f"{what}: the terminal untouched (it got {prog.stream()[:40]!r})")


def kept_aside(program):
    """A recording by another user (nobody) into a sticky folder, where root puts a file of its own
    by the log's name during the run: the end cannot rename the log over it, and keeps the whole
    log under its temporary name, which the line on stderr gives; root's file stays as it was."""
    import shutil
    if os.geteuid() != 0:
        print("trace: SKIPPED the sticky folder: needs root, to run the program as another user",
              flush=True)
        return
    place, copy = copy_for_another_user(program)  # where nobody may reach it
    sticky = os.path.join(place, "sticky")
    os.mkdir(sticky)
    os.chmod(sticky, 0o1777)
    path = os.path.join(sticky, "run.trace")

    def as_nobody():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)

    prog = Program(copy, before_exec=as_nobody, env={"TASKLAB_TRACE": path})
    try:
        if not check(prog.wait_drawn() and wait_for(lambda: WORKING in prog.stream(), 5),
                     "sticky folder: the screen is drawn and the threads work"):
            return
        with open(path, "w") as f:
            f.write("root's\n")
        prog.send(b"\x1b")
        if check(prog.wait_end(10), "sticky folder: Esc ends the program"):
            lines = prog.error_lines()
            print(f"trace: sticky folder: exit {prog.exit_code()}, {lines}", flush=True)
            kept = [name for name in os.listdir(sticky) if name.startswith("run.trace.")]
            check(prog.exit_code() == 1 and len(lines) == 1 and len(kept) == 1 and
                  lines[0].endswith("kept as " + os.path.join(sticky, kept[0])),
                  f"sticky folder: exit 1 and one line naming where the log is kept ({kept})")
            check(kept and whole_log(os.path.join(sticky, kept[0])),
                  "sticky folder: the whole log is kept")
            with open(path) as f:
                check(f.read() == "root's\n", "sticky folder: root's file left as it was")
            check(prog.settings_restored(), "sticky folder: terminal settings as before")
    finally:
        prog.close()
        shutil.rmtree(place, ignore_errors=True)


def test_trace(program):
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        def one(name, number):
            place = os.path.join(folder, name)
            os.mkdir(place)
            path = os.path.join(place, "run.trace")
            with open(path, "w") as f:
                f.write("an older file\n")
            prog = Program(program, env={"TASKLAB_TRACE": path})
            try:
                if not check(prog.wait_drawn() and wait_for(lambda: WORKING in prog.stream(), 5),
                             f"{name}: the screen is drawn and the threads work"):
                    return
                prog.kill(number)
                if check(prog.wait_end(5), f"{name} ends the traced program"):
                    check(prog.ended_by() == number, f"{name}: ended by the signal itself")
                    check(whole_log(path), f"{name}: the whole log is at the path")
                    check(os.listdir(place) == ["run.trace"],
                          f"{name}: no temporary file left ({os.listdir(place)})")
                    given_back(prog, f"{name}, traced")
            finally:
                prog.close()

        run_in_parallel([("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP),
                         ("SIGINT", signal.SIGINT), ("SIGQUIT", signal.SIGQUIT),
                         ("SIGSEGV", signal.SIGSEGV)], one)

        for what, path, reason in (
                ("a folder", folder, "Is a directory"),
                ("a missing folder", os.path.join(folder, "none", "run.trace"),
                 "No such file or directory"),
                ("/dev/full", "/dev/full", "not a regular file")):
            prog = Program(program, env={"TASKLAB_TRACE": path})
            try:
                refused(prog, f"the trace at {what}", path, reason)
            finally:
                prog.close()

        kept_aside(program)

        if not unshare_works():
            print("trace: SKIPPED the read-only and the full file system: unshare -rm cannot "
                  "make a mount namespace here", flush=True)
            return
        mount = os.path.join(folder, "mount")
        os.mkdir(mount)
        path = os.path.join(mount, "run.trace")
        script = (f"mount -t tmpfs tmpfs {mount} && echo kept > {path} && "
                  f"mount -o remount,ro {mount} && exec {program} 1 0")
        prog = Program("/usr/bin/unshare", args=("-rm", "sh", "-c", script),
                       env={"TASKLAB_TRACE": path})
        try:
            refused(prog, "the trace on a read-only file system", path, "Read-only file system")
        finally:
            prog.close()

        # The file system fills while the program runs: the end cannot write the log.
        out = os.path.join(folder, "out")
        os.mkdir(out)
        script = (f"mount -t tmpfs -o size=1m tmpfs {mount} && echo kept > {path} && "
                  f"{program} 1 0; echo $? > {out}/rc; cat {path} > {out}/kept; "
                  f"ls -A {mount} > {out}/listing")
        prog = Program("/usr/bin/unshare", args=("-rm", "sh", "-c", script),
                       env={"TASKLAB_TRACE": path})
        try:
            if not check(prog.wait_drawn() and wait_for(lambda: WORKING in prog.stream(), 5),
                         "full file system: the screen is drawn"):
                return
            # The tmpfs as the program's mount namespace has it, filled to its last block.
            try:
                with open(f"/proc/{prog.pid}/root{mount}/fill", "wb") as f:
                    while True:
                        f.write(b"\0" * 4096)
                        f.flush()
            except OSError:
                pass
            prog.send(b"\x1b")
            if check(prog.wait_end(10), "full file system: Esc ends the program"):
                lines = prog.error_lines()
                print(f"trace: full file system: {lines}", flush=True)
                with open(f"{out}/rc") as f:
                    check(f.read().strip() == "1", "full file system: exit code 1")
                check(any(path in line and "No space left on device" in line for line in lines),
                      "full file system: a line names the path and why")
                with open(f"{out}/kept") as f:
                    check(f.read() == "kept\n", "full file system: the file before kept whole")
                with open(f"{out}/listing") as f:
                    listing = f.read().split()
                check(sorted(listing) == ["fill", "run.trace"],
                      f"full file system: no temporary file left ({listing})")
                check(prog.settings_restored(), "full file system: terminal settings as before")
        finally:
            prog.close()


# ---- terminfo ----

def test_terminfo(program):
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "z"))
        os.mkfifo(os.path.join(folder, "z", "zz-fifo-term"))
        prog = Program(program, env={"TERMINFO": folder, "TERM": "zz-fifo-term"})
        try:
            if check(prog.wait_drawn(), "a FIFO for the terminfo entry: the screen is drawn"):
                prog.kill(signal.SIGTERM)
                if check(prog.wait_end(5), "a FIFO for the terminfo entry: SIGTERM ends it"):
                    given_back(prog, "a FIFO for the terminfo entry")
        finally:
            prog.close()


def main():
    tests = {"signals": test_signals, "startup": test_startup, "stalled": test_stalled,
             "storm": test_storm, "blocked": test_blocked, "resources": test_resources,
             "trace": test_trace, "terminfo": test_terminfo}
    if len(sys.argv) != 3 or sys.argv[2] not in tests:
        print(__doc__)
        return 2
    started = time.monotonic()
    tests[sys.argv[2]](os.path.abspath(sys.argv[1]))
    print(f"{sys.argv[2]}: {time.monotonic() - started:.1f} s", flush=True)
    print("passed" if not failures else f"{len(failures)} checks failed", flush=True)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
