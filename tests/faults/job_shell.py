#!/usr/bin/env python3
"""A minimal job-control shell for the fault tests: job_shell.py [--jobs] FOLDER PROGRAM ARGS...

Runs the program as the terminal's foreground job in a process group of its own, as an
interactive shell does, so that SIGTSTP stops it (a group whose parent sits outside it in the
same session is not orphaned). Writes the terminal's settings before the start into
FOLDER/before, the exit status into FOLDER/status (128 + the signal's number when a signal ended
it) and the settings after the end into FOLDER/after, then waits to be killed.

With --jobs it does job control as bash does: when the job stops, the shell takes the terminal
back, writes its settings as the job left them into FOLDER/stopped (and the count of stops into
FOLDER/stops), and sits at its prompt with the terminal in non-canonical mode without echo, as
readline keeps it. It takes commands, one a line, from the named pipe FOLDER/commands, each run
with the terminal's settings from the stop put back, as readline does before a command: `fg`
gives the job the terminal and continues it, `bg` continues it in the background, `kill` sends
it SIGTERM and then SIGCONT (bash's `kill %1`).
"""

import os
import select
import signal
import sys
import termios
import time


def settings():
    return repr(termios.tcgetattr(0))


def prompt_mode(modes):
    raw = [list(m) if isinstance(m, list) else m for m in modes]
    raw[3] &= ~(termios.ICANON | termios.ECHO)
    termios.tcsetattr(0, termios.TCSANOW, raw)


def run_commands(pid, commands, at_stop):
    for command in commands:
        if at_stop is not None:
            termios.tcsetattr(0, termios.TCSANOW, at_stop)
        if command == "fg":
            os.tcsetpgrp(0, pid)
            os.killpg(pid, signal.SIGCONT)
            at_stop = None
        elif command == "bg":
            os.killpg(pid, signal.SIGCONT)
        elif command == "kill":
            os.killpg(pid, signal.SIGTERM)
            os.killpg(pid, signal.SIGCONT)
        if at_stop is not None:
            prompt_mode(at_stop)
    return at_stop


def wait_with_job_control(folder, pid):
    path = os.path.join(folder, "commands")
    os.mkfifo(path)
    pipe = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    keep_open = os.open(path, os.O_WRONLY)  # no end of file when a writer closes
    stops, pending, at_stop = 0, b"", None
    while True:
        done, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
        if done == pid and not os.WIFSTOPPED(status):
            os.close(keep_open)
            if at_stop is not None:
                termios.tcsetattr(0, termios.TCSANOW, at_stop)
            return status
        if done == pid:
            os.tcsetpgrp(0, os.getpgrp())
            at_stop = termios.tcgetattr(0)
            with open(os.path.join(folder, "stopped"), "w") as f:
                f.write(repr(at_stop))
            stops += 1
            with open(os.path.join(folder, "stops"), "w") as f:
                f.write(str(stops))
            prompt_mode(at_stop)
        if select.select([pipe], [], [], 0.02)[0]:
            pending += os.read(pipe, 4096)
            *lines, pending = pending.split(b"\n")
            at_stop = run_commands(pid, [line.decode().strip() for line in lines], at_stop)


def main():
    jobs = sys.argv[1] == "--jobs"
    args = sys.argv[2:] if jobs else sys.argv[1:]
    folder, program = args[0], args[1]
    with open(os.path.join(folder, "before"), "w") as f:
        f.write(settings())
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpgrp())
        # As a job-control shell starts its jobs: the stop signals (tmux ignores SIGTTIN) and
        # those Python ignores back to their defaults.
        for s in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(s, signal.SIG_DFL)
        os.execv(program, args[1:])
    os.setpgid(pid, pid)
    if jobs:
        status = wait_with_job_control(folder, pid)
    else:
        while True:
            _, status = os.waitpid(pid, os.WUNTRACED)
            if not os.WIFSTOPPED(status):
                break
    os.tcsetpgrp(0, os.getpgrp())
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
    with open(os.path.join(folder, "status"), "w") as f:
        f.write(str(code))
    with open(os.path.join(folder, "after"), "w") as f:
        f.write(settings())
    while True:
        time.sleep(60)


if __name__ == "__main__":
    main()
