#!/usr/bin/env python3
"""A minimal job-control shell for the fault tests: job_shell.py [--jobs] FOLDER PROGRAM ARGS...

Runs the program as the terminal's foreground job in a process group of its own, as an
interactive shell does, so that SIGTSTP stops it (a group whose parent sits outside it in the
same session is not orphaned). Writes the terminal's settings before the start into
FOLDER/before, the exit status into FOLDER/status (128 + the signal's number when a signal ended
it) and the settings after the end into FOLDER/after, then waits to be killed.

With --jobs it does job control as bash does: when the job stops, the shell takes the terminal
back (and counts the stops in FOLDER/stops); it takes commands, one a line, from the named pipe
FOLDER/commands: `fg` gives the job the terminal and continues it, `bg` continues it in the
background, `kill` sends it SIGTERM and then SIGCONT (bash's `kill %1`).
"""

import os
import select
import signal
import sys
import termios
import time


def settings():
    return repr(termios.tcgetattr(0))


def run_commands(pid, commands):
    for command in commands:
        if command == "fg":
            os.tcsetpgrp(0, pid)
            os.killpg(pid, signal.SIGCONT)
        elif command == "bg":
            os.killpg(pid, signal.SIGCONT)
        elif command == "kill":
            os.killpg(pid, signal.SIGTERM)
            os.killpg(pid, signal.SIGCONT)


def wait_with_job_control(folder, pid):
    path = os.path.join(folder, "commands")
    os.mkfifo(path)
    pipe = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    keep_open = os.open(path, os.O_WRONLY)  # no end of file when a writer closes
    stops, pending = 0, b""
    while True:
        done, status = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
        if done == pid and not os.WIFSTOPPED(status):
            os.close(keep_open)
            return status
        if done == pid:
            os.tcsetpgrp(0, os.getpgrp())
            stops += 1
            with open(os.path.join(folder, "stops"), "w") as f:
                f.write(str(stops))
        if select.select([pipe], [], [], 0.02)[0]:
            pending += os.read(pipe, 4096)
            *lines, pending = pending.split(b"\n")
            run_commands(pid, [line.decode().strip() for line in lines])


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
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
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
