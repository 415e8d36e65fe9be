#!/usr/bin/env python3
"""What tasklab-trace writes: trace.json in the Trace Event Format with every field the format asks
for, timeline.svg as XML with one bar per slice, summary.txt; the same bytes for the same options;
and for a bad option one line on stderr, exit code 2 and nothing written.

    trace_outputs_test.py TASKLAB_TRACE
"""

import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

TOOL = sys.argv[1]
SVG = "{http://www.w3.org/2000/svg}"
OUTPUTS = ["summary.txt", "timeline.svg", "trace.json"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
    return condition


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120)


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def check_json(folder, what):
    trace = json.loads(read(folder, "trace.json"))
    events = trace["traceEvents"]
    check(trace.get("displayTimeUnit") == "ms", what + ": displayTimeUnit")
    for e in events:
        for field in ("name", "ph", "ts", "pid", "tid"):
            if not check(field in e, f"{what}: {field} missing in {e}"):
                return []
        check(isinstance(e["ts"], (int, float)) and e["ts"] >= 0, f"{what}: ts of {e}")
        ph = e["ph"]
        check(ph in ("X", "C", "i", "M"), f"{what}: unknown ph in {e}")
        if ph == "X":
            check(isinstance(e.get("dur"), (int, float)) and e["dur"] >= 0, f"{what}: dur of {e}")
        if ph == "i":
            check(e.get("s") in ("t", "p", "g"), f"{what}: scope of {e}")
        if ph == "C":
            check(isinstance(e.get("args", {}).get("count"), int), f"{what}: counter {e}")
        if ph == "M":
            check("name" in e.get("args", {}) or "sort_index" in e.get("args", {}),
                  f"{what}: metadata {e}")
    names = {e["args"]["name"] for e in events if e["ph"] == "M" and "name" in e["args"]}
    check({"search thread (Поток 1)", "output thread (Поток 2)"} <= names, what + ": track names")
    return events


def panels(folder):
    root = ElementTree.fromstring(read(folder, "timeline.svg"))
    found = []
    for g in root.iter(SVG + "g"):
        if g.get("class") == "panel":
            bars = [r for r in g.iter(SVG + "rect") if r.get("class") == "slice"]
            clears = [p for p in g.iter(SVG + "path") if p.get("class") == "page-clear"]
            found.append((int(g.get("data-from")), int(g.get("data-to")), bars, clears))
    return found


def case_outputs():
    with tempfile.TemporaryDirectory() as scratch:
        for seconds, keys, detail in (("8", "", False), ("30", "5s:F2 12.5s:F2 20s:2 20s:2", True)):
            what = f"--seconds {seconds} --keys '{keys}'"
            out = os.path.join(scratch, seconds)
            result = run("--seconds", seconds, "--keys", keys, "--out", out)
            if not check(result.returncode == 0, f"{what}: exit {result.returncode} {result.stderr}"):
                continue
            check(sorted(os.listdir(out)) == OUTPUTS, f"{what}: {os.listdir(out)}")
            events = check_json(out, what)
            slices = [e for e in events if e["ph"] == "X"]
            check(len(slices) > 8 * int(seconds), f"{what}: only {len(slices)} slices")
            keys_drawn = [e for e in events if e["ph"] == "i" and e.get("cat") == "key"]
            check(len(keys_drawn) == len(keys.split()), f"{what}: keys {keys_drawn}")
            drawn = panels(out)
            check(len(drawn) == (2 if detail else 1), f"{what}: {len(drawn)} panels")
            whole = drawn[-1]
            check(len(whole[2]) == len(slices),
                  f"{what}: {len(whole[2])} bars in the whole run for {len(slices)} slices")
            clears = [e for e in events if e["ph"] == "i" and e["name"] == "page clear"]
            check(len(clears) > 0 and len(whole[3]) == len(clears),
                  f"{what}: {len(whole[3])} page clears drawn for {len(clears)}")
            if detail:
                start, end, bars, _ = drawn[0]
                inside = [s for s in slices if s["ts"] <= end and s["ts"] + s["dur"] >= start]
                check(len(bars) == len(inside), f"{what}: {len(bars)} bars in detail, {len(inside)}")
            summary = read(out, "summary.txt").decode()
            check(summary.startswith("tasklab 1 0, virtual PC, seed 1, " + seconds + ".0 s"),
                  f"{what}: summary starts {summary[:60]!r}")
            again = os.path.join(scratch, seconds + "-again")
            run("--seconds", seconds, "--keys", keys, "--out", again)
            for name in OUTPUTS:
                check(read(out, name) == read(again, name), f"{what}: {name} differs between runs")


def case_bad_options():
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out")
        os.mkdir(out)
        with open(os.path.join(out, "kept"), "w") as f:
            f.write("mine")
        for args, names in (
            (["--seconds", "0"], "--seconds"),
            (["--seconds", "ten"], "--seconds"),
            (["--seed", "-1"], "--seed"),
            (["--keys", "5s:F9"], "5s:F9"),
            (["--keys", "5:F2"], "5:F2"),
            (["--bogus", "1"], "--bogus"),
            (["--args", "5 1"], "--args"),
            (["--args", "1"], "--args"),
            (["--seconds"], "--seconds"),
            (["--from", "x", "--seed", "2"], "--from"),
        ):
            result = run(*args, "--out", out)
            what = " ".join(args)
            check(result.returncode == 2, f"{what}: exit {result.returncode}")
            lines = result.stderr.splitlines()
            check(len(lines) == 1 and names in lines[0], f"{what}: stderr {result.stderr!r}")
            check(result.stdout == "", f"{what}: stdout {result.stdout!r}")
            check(os.listdir(out) == ["kept"], f"{what}: left {os.listdir(out)}")
        # A log that is not one: exit 1, nothing half-written, the scratch folder gone.
        bad = os.path.join(scratch, "bad.trace")
        with open(bad, "w") as f:
            f.write("tasklab trace 1\narguments 1 0\nseed -\nlost 0\n10 5 slice-start 0 0 2\n")
        result = run("--from", bad, "--out", out)
        check(result.returncode == 1 and "run-end" in result.stderr, f"bad log: {result.stderr!r}")
        check(os.listdir(out) == ["kept"], f"bad log: left {os.listdir(out)}")


case_outputs()
case_bad_options()
print("FAILED" if failures else "PASSED")
sys.exit(1 if failures else 0)
