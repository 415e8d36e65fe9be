#!/usr/bin/env python3
"""The display's output replayed in xterm.js: what the terminal shows is what video memory holds.

Usage: display_fidelity.py PROBE REPLAY TERM MODE [sync]

Runs the display probe (display_probe.cpp) in an 80x25 pseudo-terminal with TERM set, so that it
uses the capabilities of that terminfo entry, and keeps the bytes it writes up to each of its
checkpoints. Then display_replay.mjs feeds them into xterm.js (@xterm/headless) and compares its
screen with video memory at each checkpoint. Exit code 0 when every checkpoint matches; 77 when
node or @xterm/headless is missing (the case is skipped).
"""

import fcntl
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

CHECKPOINTS = 6
SKIP = 77


def main():
    probe, replay, term, mode = sys.argv[1:5]
    sync = len(sys.argv) > 5 and sys.argv[5] == "sync"
    here = os.path.dirname(os.path.abspath(__file__))
    modules = os.path.join(here, "..", "browser", "node_modules")
    if shutil.which("node") is None or not os.path.isdir(os.path.join(modules, "@xterm", "headless")):
        print("skipped: node or @xterm/headless (tests/browser, npm ci) is missing")
        return SKIP
    with tempfile.TemporaryDirectory() as folder:
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM=term)
        args = [probe, folder, str(CHECKPOINTS), mode] + (["sync"] if sync else [])
        process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                   env=env, close_fds=True)
        os.close(slave)
        stream = b""
        for n in range(1, CHECKPOINTS + 1):
            checkpoint = os.path.join(folder, f"checkpoint-{n}")
            deadline = time.monotonic() + 20
            while not os.path.exists(checkpoint):
                if time.monotonic() > deadline or process.poll() is not None:
                    process.kill()
                    print(f"the probe wrote no checkpoint {n}: {process.stderr.read()!r}")
                    return 1
                if select.select([master], [], [], 0.05)[0]:
                    stream += os.read(master, 65536)
            while select.select([master], [], [], 0.1)[0]:
                stream += os.read(master, 65536)
            with open(os.path.join(folder, f"stream-{n}"), "wb") as f:
                f.write(stream)
            os.write(master, b"n")
        process.wait(10)
        os.close(master)
        done = subprocess.run(["node", replay, folder, str(CHECKPOINTS), mode],
                              env=dict(os.environ, NODE_PATH=modules))
        return done.returncode


if __name__ == "__main__":
    sys.exit(main())
