#!/usr/bin/env python3
"""Key bytes as slow links and terminals deliver them, into the real program in a pseudo-terminal
of the test's own; the program's trace (TASKLAB_TRACE) tells which keys it acted on.

    pty_keys.py PROGRAM splits

splits     Key sequences split by 30, 60 and 200 ms (and one by more than the second a sequence
           waits for its rest, which is dropped with its tail), strings that terminals send or echo (OSC,
           DCS, APC, PM, SOS, in 7-bit and 8-bit form), a mouse report, an 8-bit CSI, ESC with a
           control byte and xterm's device attributes: the program acts on exactly the keys in
           them, in order, and a lone Esc still ends it.

Exits with 0 when every check passed; prints each failed check.
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_faults import Program  # noqa: E402
from terminal_faults import check, failures, wait_for  # noqa: E402

ESC, F1, F2, F3, F5, DIGIT1 = 1, 0x3B, 0x3C, 0x3D, 0x3F, 2

# What is sent, a part and the pause after it (the link's split), and the key it gives or None.
STEPS = [
    ([(b"\x1b", 0.03), (b"OP", 0)], F1),
    ([(b"\x1b", 0.06), (b"OQ", 0)], F2),
    ([(b"\x1b[1", 0.2), (b"1~", 0)], F1),
    ([(b"\x1bO", 0.2), (b"Q", 0)], F2),
    ([(b"\x1b[", 0.06), (b"1", 0.2), (b"5~", 0)], F5),
    ([(b"\x1b[1", 1.3), (b"5~", 0)], None),  # past the second's wait: dropped, its tail too
    ([(b"\x1b]11;rgb:0000/0000/0000\x1b\\", 0)], None),
    ([(b"\x1b]11;rgb:1d1d/1f1f/2121\x07", 0)], None),
    ([(b"\x1bP>|XTerm(379)\x1b\\", 0)], None),
    ([(b"\x1bP1$r0m\x1b\\", 0)], None),
    ([(b"\x1b_Gi=31;OK\x1b\\\x1b^12\x1b\\\x1bX12\x1b\\", 0)], None),
    ([(b"\x1b]2;12", 0.2), (b"34\x07", 0)], None),
    ([(b"\x9d11;rgb:0/0/0\x9c\xc2\x9d11;0\xc2\x9c", 0)], None),
    ([(b"\x1b[M !!", 0)], None),
    ([(b"\x9b15~", 0)], F5),
    ([(b"\xc2\x9b13~", 0)], F3),
    ([(b"\x1b\x01", 0)], None),
    ([(b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 0)], None),
    ([(b"1", 0)], DIGIT1),
]


def keys_in_trace(path):
    """The scan codes of the keys the program acted on, in order."""
    keys = []
    with open(path) as log:
        for line in log:
            fields = line.split()
            if len(fields) >= 4 and fields[2] == "key":
                keys.append(int(fields[3]))
    return keys


def test_splits(program):
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "keys.log")
        prog = Program(program, before_exec=lambda: os.environ.__setitem__("TASKLAB_TRACE", trace))
        try:
            if not check(prog.wait_drawn(), "splits: the screen is drawn"):
                return
            for parts, _ in STEPS:
                for data, pause in parts:
                    prog.send(data)
                    time.sleep(pause)  # the split under test
            sent = time.monotonic()
            prog.send(b"\x1b")
            if not check(prog.wait_end(10), "splits: a lone Esc ends the program"):
                return
            print(f"splits: the lone Esc ended the program in {time.monotonic() - sent:.2f} s",
                  flush=True)
            check(prog.exit_code() == 0, "splits: exit code 0")
            check(wait_for(lambda: os.path.exists(trace), 5), "splits: the trace is written")
            want = [key for _, key in STEPS if key is not None] + [ESC]
            got = keys_in_trace(trace)
            check(got == want, f"splits: the keys acted on are {want}, not {got}")
        finally:
            prog.close()


def main():
    tests = {"splits": test_splits}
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
