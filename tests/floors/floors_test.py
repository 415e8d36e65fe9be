#!/usr/bin/env python3
"""Every #include of src/ keeps to the floors that the README's Layout names.

A file includes only from its own floor and the floors below it; the work of the three flows
(workers, tick, keyboard) shares a floor but includes nothing of its neighbours'; a PC's own headers
are included only by that PC and by the entry points that run on it; the system's own code, above
the platform, includes nothing of POSIX or the browser. Every folder of src/ stands in the table
below and in the README's Layout, so a new folder or a moved one fails here until both say where it
stands. Tests and benchmarks include from any floor and are not held.

Usage: floors_test.py REPOSITORY
"""
import os
import re
import sys

# The floors, from the top down: (floor, folders of src/ on it). A folder's subfolders are its own.
FLOORS = [
    (7, ["lifecycle", "lifecycle/trace", "lifecycle/lesson"]),
    (6, ["tools/trace"]),
    (5, ["workers", "tick", "keyboard"]),
    (4, ["screen"]),
    (3, ["state"]),
    (2, ["platform", "platform/terminal", "platform/virtual", "platform/browser"]),
    (1, ["base"]),
]
# Folders on one floor that may not include each other (each does its own flow's work).
APART = {"workers", "tick", "keyboard"}
# The PCs, and the files outside each PC that may include its headers: the entry points that run
# on it (the terminal program's main.cpp includes only platform.h and is linked with the terminal PC).
PCS = {
    "platform/terminal": [],
    "platform/virtual": ["lifecycle/trace/virtual_run.cpp"],
    "platform/browser": ["lifecycle/lesson/lesson_main.cpp"],
}
# The system's own code: nothing of the host's terminal, signals, threads or the browser.
SYSTEM = ["state", "screen", "workers", "tick", "keyboard", "lifecycle"]
SYSTEM_ENTRY_POINTS = ["lifecycle/main.cpp"]
HOST_HEADER = re.compile(
    r"(termios\.h|signal\.h|csignal|unistd\.h|pthread\.h|fcntl\.h|poll\.h|sys/.*|emscripten.*)$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    """The table's folder of a path relative to src/: the longest one that holds it."""
    best = None
    for _, folders in FLOORS:
        for f in folders:
            if (path == f or path.startswith(f + "/")) and (best is None or len(f) > len(best)):
                best = f
    return best


def floor_of(folder):
    return next(n for n, folders in FLOORS if folder in folders)


def sources(src):
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.relpath(os.path.join(root, name), src)


def layout_section(readme):
    text = open(readme, encoding="utf-8").read()
    start = text.index("## Layout")
    end = text.index("\n## ", start + 1)
    return text[start:end]


def check(repository):
    src = os.path.join(repository, "src")
    faults = []
    layout = layout_section(os.path.join(repository, "README.md"))
    for _, folders in FLOORS:
        for f in folders:
            short = f.split("/")[-1] + "/"
            if f"`src/{f}`" not in layout and f"`{short}`" not in layout:
                faults.append(f"the README's Layout does not name src/{f}")
    for path in sources(src):
        folder = folder_of(path)
        if folder is None:
            faults.append(f"src/{path}: its folder is on no floor (add it to FLOORS and the README)")
            continue
        for number, line in enumerate(open(os.path.join(src, path), encoding="utf-8"), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            where = f"src/{path}:{number}"
            kind, name = m.groups()
            if kind == "<":
                if (folder in SYSTEM and path not in SYSTEM_ENTRY_POINTS
                        and HOST_HEADER.match(name)):
                    faults.append(f"{where}: the system's own code includes <{name}>")
                continue
            if not os.path.exists(os.path.join(src, name)):
                faults.append(f'{where}: "{name}" is not a file of src/ (includes name it from src/)')
                continue
            target = folder_of(name)
            if target is None:
                continue  # reported as the file's own
            if floor_of(target) > floor_of(folder):
                faults.append(f'{where}: "{name}" runs up, from floor {folder} to floor {target}')
            elif target != folder and folder in APART and target in APART:
                faults.append(f'{where}: "{name}" is a neighbour\'s ({target}), not its own floor')
            elif target in PCS and folder != target and path not in PCS[target]:
                faults.append(f'{where}: "{name}" is the PC {target}\'s own, and {path} is not an '
                              "entry point that runs on it")
    return faults


def main():
    faults = check(sys.argv[1])
    for fault in faults:
        print("FAIL:", fault)
    if faults:
        return 1
    print("every include of src/ keeps to its floor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
