#!/usr/bin/env python3
"""The program's start in a real xterm under Xvfb: the time from its exec to its first full
screen (the write that draws the title), traced with strace, five starts; and whether the
take-over's probe character is erased in the write that shows it. Prints "name: value" lines;
prints nothing measured, and says why on standard error, where Xvfb, xterm or strace is
missing.

    xterm_start.py PROGRAM
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STARTS = 5
TITLE = "Процесс".encode()
PROBE = "\u00a2".encode()
ERASE = b"\x1b[H\x1b[K"
CALL = re.compile(r"^\d+\s+([\d.]+) (execve|write)\((.*)$")


def unescape(text):
    """The bytes of a string as strace prints it (octal and C escapes)."""
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def one_start(program, display, folder, n):
    log = os.path.join(folder, f"start{n}.log")
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    xterm = subprocess.Popen(["xterm", "-geometry", "80x25", "-e", "strace", "--seccomp-bpf", "-f",
                              "-ttt", "-s", "4096", "-e", "trace=execve,write", "-o", log,
                              program, "1", "0"], env=env)
    try:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and (not os.path.exists(log)
                                               or TITLE not in open(log, "rb").read()
                                               and b"\\320\\237\\321\\200" not in
                                               open(log, "rb").read()):
            time.sleep(0.05)
        first_line = open(log, encoding="latin-1").readline().split()
        if first_line and first_line[0].isdigit():
            os.kill(int(first_line[0]), signal.SIGTERM)  # the program, as strace's child
        xterm.wait(10)
    finally:
        if xterm.poll() is None:
            xterm.kill()
            xterm.wait()
    started = first = None
    probe_erased = None
    with open(log, encoding="latin-1") as lines:
        for line in lines:
            m = CALL.match(line)
            if not m:
                continue
            at, call, rest = float(m.group(1)), m.group(2), m.group(3)
            if call == "execve" and started is None:
                started = at
            if call != "write" or '"' not in rest:
                continue
            data = unescape(rest[rest.index('"') + 1:rest.rindex('"')])
            if PROBE in data and probe_erased is None:
                probe_erased = ERASE in data[data.index(PROBE):]
            if TITLE in data and first is None:
                first = at
    if started is None or first is None:
        return None, probe_erased
    return (first - started) * 1000, probe_erased


def main():
    program = os.path.abspath(sys.argv[1])
    missing = [tool for tool in ("Xvfb", "xterm", "strace") if not shutil.which(tool)]
    if missing:
        sys.stderr.write(f"xterm start: not measured, no {', '.join(missing)}\n")
        return 0
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    display = ":" + os.read(read, 16).decode().strip()
    os.close(read)
    try:
        times, erased = [], []
        with tempfile.TemporaryDirectory() as folder:
            for n in range(STARTS):
                ms, probe_erased = one_start(program, display, folder, n)
                if ms is not None:
                    times.append(ms)
                erased.append(bool(probe_erased))
        if times:
            times.sort()
            print(f"xterm first full screen ms: {times[len(times) // 2]:.1f}")
            print(f"xterm first full screen max ms: {times[-1]:.1f}")
        print(f"xterm probe erased in its write: {1 if all(erased) else 0}")
    finally:
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
