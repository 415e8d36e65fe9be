#!/usr/bin/env python3
"""The terminal PC's files call each other one way, and no header of theirs is shared widely.

Reads the symbols of the terminal PC's compiled objects (nm): a file calls another when it needs
a symbol that the other defines. That graph must have no loop, so that whoever changes a device
knows which files can feel it: the files that call it, and theirs, up to terminal_pc.cpp. Reads the
includes of src/platform/terminal: no header of it may be included by more than four of its source
files besides its own. Prints the calls, the order and each header's includers.

Usage: device_calls.py SOURCE_DIR OBJECT...
"""

import os
import re
import subprocess
import sys

MAX_INCLUDERS = 4


def file_of(obj):
    return os.path.basename(obj).removesuffix(".o").removesuffix(".cpp")


def symbols(obj):
    """The global symbols an object defines (strong ones) and those it needs."""
    out = subprocess.run(["nm", obj], check=True, capture_output=True, text=True).stdout
    defined, needed = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            needed.add(parts[1])
        elif len(parts) == 3 and parts[1] in "TDBR":
            defined.add(parts[2])
    return defined, needed


def find_loop(edges):
    """A loop of calls as a list of files, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                loop = visit(nxt)
                if loop:
                    return loop
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            loop = visit(node)
            if loop:
                return loop
    return None


def layers(edges, nodes):
    """Each file's height: 0 for one that calls no other, else one more than its highest callee."""
    height = {}

    def h(node):
        if node not in height:
            height[node] = 1 + max((h(n) for n in edges.get(node, ())), default=-1)
        return height[node]

    for node in nodes:
        h(node)
    return height


def includers(source_dir):
    """For each header of src/platform/terminal, the source files of it that include it."""
    folder = os.path.join(source_dir, "src", "platform", "terminal")
    pattern = re.compile(r'^#include "platform/terminal/([a-z_]+\.h)"', re.M)
    found = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".cpp"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for header in pattern.findall(f.read()):
                if header.removesuffix(".h") != name.removesuffix(".cpp"):
                    found.setdefault(header, []).append(name)
    return found


def main():
    source_dir, objects = sys.argv[1], sys.argv[2:]
    if not objects:
        print("no objects given")
        return 1
    defined_by = {}
    needs = {}
    for obj in objects:
        defined, needed = symbols(obj)
        for sym in defined:
            defined_by[sym] = file_of(obj)
        needs[file_of(obj)] = needed
    edges = {}
    for name, needed in needs.items():
        callees = {defined_by[s] for s in needed if s in defined_by} - {name}
        edges[name] = callees
    failed = False

    height = layers(edges, needs) if not find_loop(edges) else None
    order = sorted(needs, key=lambda n: (-(height or {}).get(n, 0), n))
    print("calls between the terminal PC's files (caller -> callees):")
    for name in order:
        print(f"  {name} -> {', '.join(sorted(edges[name])) or '(none)'}")
    loop = find_loop(edges)
    if loop:
        print("FAIL: a loop of calls: " + " -> ".join(loop))
        failed = True
    else:
        print("no loop of calls; from the top down: " + ", ".join(order))

    print(f"headers of src/platform/terminal and the source files that include them "
          f"(at most {MAX_INCLUDERS} besides the header's own):")
    for header, files in sorted(includers(source_dir).items()):
        mark = ""
        if len(files) > MAX_INCLUDERS:
            mark = "  FAIL: more than %d" % MAX_INCLUDERS
            failed = True
        print(f"  {header}: {', '.join(files)}{mark}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
