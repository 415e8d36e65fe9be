#!/usr/bin/env python3
"""A minimal job-control shell for the fault tests: job_shell.py FOLDER PROGRAM ARGS...

Runs the program as the terminal's foreground job in a process group of its own, as an
interactive shell does, so that SIGTSTP stops it (a group whose parent sits outside it in the
same session is not orphaned). Writes the terminal's settings before the start into
FOLDER/before, the exit status into FOLDER/status (128 + the signal's number when a signal ended
it) and the settings after the end into FOLDER/after, then waits to be killed.
"""

import os
import signal
import sys
import termios
import time


def settings():
    return repr(termios.tcgetattr(0))


def main():
    folder, program = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, "before"), "w") as f:
        f.write(settings())
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(program, sys.argv[2:])
    os.setpgid(pid, pid)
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
