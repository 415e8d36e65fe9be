#!/usr/bin/env python3
"""What tasklab-trace writes: trace.json in the Trace Event Format with every field the format asks
for, timeline.svg as XML with one bar per slice, summary.txt; the same bytes for the same options;
and for a bad option one line on stderr, exit code 2 and nothing written.

    trace_outputs_test.py TASKLAB_TRACE
"""

import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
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


def run(*args, timeout=120):
    try:
        return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, "timeout", "", f"still running after {timeout} s")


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
    # The tracks in one order in every viewer: the search thread first, the tids in the order of
    # the sort indexes.
    tracks = {e["tid"]: e["args"]["name"] for e in events if e["name"] == "thread_name"}
    order = sorted((e["args"]["sort_index"], e["tid"]) for e in events
                   if e["name"] == "thread_sort_index")
    check([tid for _, tid in order] == sorted(tracks), f"{what}: sort indexes {order}")
    check(tracks.get(order[0][1], "").startswith("search thread"), f"{what}: first {tracks}")
    # Slices that took no time are instants with their reason; the others keep both lengths.
    slices = [e for e in events if e.get("cat") == "slice"]
    timeless = [e for e in slices if e["ph"] == "X" and e["dur"] == 0]
    check(not timeless, f"{what}: {len(timeless)} slices of no time, the first {timeless[:1]}")
    lengths = {"ticks given at start", "ticks given at end", "ticks run"}
    short = [e for e in slices if not lengths <= set(e["args"])]
    check(not short, f"{what}: {len(short)} slices without both lengths, the first {short[:1]}")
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
            slices = [e for e in events if e.get("cat") == "slice"]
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
                inside = [s for s in slices if s["ts"] <= end and s["ts"] + s.get("dur", 0) >= start]
                check(len(bars) == len(inside), f"{what}: {len(bars)} bars in detail, {len(inside)}")
            # The primes: each stored on the search thread's track and printed on the output
            # thread's, in the same order.
            stored = [e["args"]["prime"] for e in events if e["name"].startswith("stored ")]
            printed = [e["args"]["prime"] for e in events if e["name"].startswith("printed ")]
            check(len(printed) > 0 and stored[:len(printed)] == printed,
                  f"{what}: primes printed out of the order stored")
            check(all(e["tid"] == 1 for e in events if e["name"].startswith("stored ")) and
                  all(e["tid"] == 2 for e in events if e["name"].startswith("printed ")),
                  f"{what}: primes on the wrong tracks")
            summary = read(out, "summary.txt").decode()
            check(summary.startswith("tasklab 1 0, virtual PC, seed 1, " + seconds + ".0 s"),
                  f"{what}: summary starts {summary[:60]!r}")
            again = os.path.join(scratch, seconds + "-again")
            run("--seconds", seconds, "--keys", keys, "--out", again)
            for name in OUTPUTS:
                check(read(out, name) == read(again, name), f"{what}: {name} differs between runs")


def text_sizes(folder):
    root = ElementTree.fromstring(read(folder, "timeline.svg"))
    return [float(t.get("font-size")) for t in root.iter(SVG + "text")]


def case_readable_on_a_wall():
    """Every text at least 16 px at the picture's 1600 px; the endings told apart by a pattern as
    well as a colour; a run over a minute drawn whole as share bars, an hour's in bounded size."""
    with tempfile.TemporaryDirectory() as scratch:
        for seconds, shares in (("30", False), ("600", True)):
            out = os.path.join(scratch, seconds)
            keys = "5s:F2 12.5s:F2 20s:2 20s:2 25s:Esc" if seconds == "30" else "5s:F2 200s:F2"
            result = run("--seconds", seconds, "--keys", keys, "--out", out)
            if not check(result.returncode == 0, f"{seconds} s: {result.stderr}"):
                continue
            root = ElementTree.fromstring(read(out, "timeline.svg"))
            check(root.get("width") == "1600", f"{seconds} s: width {root.get('width')}")
            sizes = text_sizes(out)
            check(sizes and min(sizes) >= 16, f"{seconds} s: smallest text {min(sizes)} px")
            fills = {r.get("fill") for r in root.iter(SVG + "rect") if r.get("class") == "slice"}
            patterns = {p.get("id") for p in root.iter(SVG + "pattern")}
            check("url(#ending-1)" in fills and "ending-1" in patterns,
                  f"{seconds} s: buffer full without its pattern: {fills}")
            drawn = panels(out)
            share_bars = [r for r in root.iter(SVG + "rect") if r.get("class") == "share"]
            if shares:
                check(len(drawn) == 2 and len(drawn[1][2]) == 0,
                      f"{seconds} s: the whole run drawn as slices")
                # One stretch a second: up to one bar a thread and ending in each.
                starts = {r.get("x") for r in share_bars}
                check(590 <= len(starts) <= 600, f"{seconds} s: {len(starts)} seconds of shares")
            else:
                check(not share_bars, f"{seconds} s: share bars in a short run")
                check(len([r for r in root.iter(SVG + "rect") if r.get("class") == "drain"]) == 1,
                      f"{seconds} s: the drain after Esc at 25 s is not drawn in the whole run")
        out = os.path.join(scratch, "hour")
        result = run("--seconds", "3600", "--out", out)
        check(result.returncode == 0 and os.path.getsize(os.path.join(out, "timeline.svg")) < 1e6,
              f"an hour: {result.stderr} {os.listdir(out) if os.path.isdir(out) else ''}")


def case_seeds_and_languages():
    with tempfile.TemporaryDirectory() as scratch:
        found = {}
        for seed in ("1", "2", "18446744073709551615"):
            out = os.path.join(scratch, seed)
            result = run("--seconds", "10", "--seed", seed, "--out", out)
            check(result.returncode == 0, f"--seed {seed}: {result.stderr}")
            found[seed] = [(e["tid"], e["args"].get("ticks given at start", e["args"].get("ticks given")))
                           for e in json.loads(read(out, "trace.json"))["traceEvents"]
                           if e.get("cat") == "slice"]
        check(found["1"] != found["2"] and found["1"] != found["18446744073709551615"],
              "two seeds gave the same slices")
        out = os.path.join(scratch, "ru")
        result = run("--seconds", "15", "--keys", "5s:F2 6s:1 10s:Esc", "--lang", "ru",
                     "--out", out)
        check(result.returncode == 0, f"--lang ru: {result.stderr}")
        summary = read(out, "summary.txt").decode()
        svg = read(out, "timeline.svg").decode()
        for words in ("доля процессора", "вывод остатка после Esc", "1: вывод на нижней границе 0"):
            check(words in summary, f"--lang ru: {words!r} not in the summary")
        for words in ("поток поиска", "квант кончился:", "Первые 10 с подробно"):
            check(words in svg, f"--lang ru: {words!r} not in the picture")
        check("search thread" not in summary + svg, "--lang ru: English left")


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
            (["--seed", "18446744073709551616"], "--seed"),
            (["--keys", "15460136.010709s:F2"], "15460136.010709s:F2"),
            (["--keys", "61s:F2"], "61s:F2"),
            (["--keys", "30s:F2", "--seconds", "30"], "30s:F2"),
            (["--lang", "de"], "--lang"),
            (["--buffer", "0"], "--buffer"),
            (["--buffer", "16"], "--buffer"),
            (["--buffer", "5x"], "--buffer"),
            (["--slices", "0-3"], "--slices"),
            (["--slices", "3-2"], "--slices"),
            (["--slices", "1-11"], "--slices"),
            (["--slices", "2"], "--slices"),
            (["--slices", "-2"], "--slices"),
            (["--slices", "1-2-3"], "--slices"),
            (["--policy", "fifo"], "--policy"),
            (["--policy", "Random"], "--policy"),
            (["--yield", "yes"], "--yield"),
            (["--yield"], "--yield"),
            (["--from", "x", "--buffer", "5"], "--from"),
        ):
            started = time.monotonic()
            result = run(*args, "--out", out, timeout=10)
            what = " ".join(args)
            check(time.monotonic() - started < 1, f"{what}: took {time.monotonic() - started} s")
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
        # Logs that once ran without end or said 18446744073709551611 events were lost: refused in
        # one line, at once.
        head = "tasklab trace 1\narguments 1 0\nseed -\n"
        for text, names in (
            (head + "lost 0\n0 5 slice-start 0 0 2\n18446744073709551000 6 run-end 0 0 0\n",
             "18446744073709551000"),
            (head + "lost -5\n0 5 run-end 0 0 0\n", "lost"),
        ):
            with open(bad, "w") as f:
                f.write(text)
            started = time.monotonic()
            result = run("--from", bad, "--out", out, timeout=10)
            took = time.monotonic() - started
            lines = result.stderr.splitlines()
            check(result.returncode == 1 and len(lines) == 1 and names in lines[0] and took < 1,
                  f"log with {names}: exit {result.returncode}, {result.stderr!r}, {took} s")
            check(os.listdir(out) == ["kept"], f"log with {names}: left {os.listdir(out)}")
        # A file system that takes no more (here: a file size limit, as a full disk would refuse
        # the write): the file as asked for and the system's reason.
        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        result = subprocess.run([TOOL, "--seconds", "30", "--out", out], capture_output=True,
                                text=True, timeout=120, preexec_fn=limited)
        lines = result.stderr.splitlines()
        check(result.returncode == 1 and len(lines) == 1 and
              os.path.join(out, "trace.json") in lines[0] and "File too large" in lines[0],
              f"full file system: exit {result.returncode}, {result.stderr!r}")
        check(os.listdir(out) == ["kept"], f"full file system: left {os.listdir(out)}")


# Runs the tool from a small Python of its own, whose children are only the tool, and prints its
# exit code and peak memory (ru_maxrss counts the parent's pages a child was forked with, so the
# test's own Python cannot measure it). The tool's address space is held to 1 GB, so that a tool
# that reads without bound fails here rather than take the machine's memory.
MEASURE = """
import resource, subprocess, sys
def bounded():
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
try:
    result = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=bounded, timeout=float(sys.argv[1]))
    code, err = result.returncode, result.stderr
except subprocess.TimeoutExpired as e:
    code, err = "timeout", e.stderr or b""
sys.stderr.buffer.write(err)
print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024)
"""


def run_measured(*args, timeout=10):
    """The tool's exit code, stderr as bytes, its seconds and its peak memory in MB."""
    started = time.monotonic()
    result = subprocess.run([sys.executable, "-c", MEASURE, str(timeout), TOOL, *args],
                            capture_output=True, timeout=timeout + 30)
    took = time.monotonic() - started
    code, peak = result.stdout.decode().split()
    return (int(code) if code != "timeout" else code), result.stderr, took, float(peak)


# Bytes a terminal acts on: C0 controls but the line end, DEL, and C1 controls in UTF-8 too.
def control_bytes(data):
    text = data.decode("utf-8", "replace")
    return [c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F]


def case_hostile_logs():
    """Logs that are not a trace's: a first line without end (/dev/zero), a line far longer than
    the writer's 600 bytes, control bytes in a bad line and in the header's arguments and seed:
    refused within a second and a few MB, in one short line without a control byte; a log that
    reads, drawn into files without one."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out")
        head = "tasklab trace 1\narguments 1 0\nseed -\nlost 0\n"
        hostile = "\x1b]2;owned\x07\x1b[2J\x1b[31m\x9b31m"
        cases = [
            ("/dev/zero", None, "line 1: not a tasklab trace"),
            ("long-first", "x" * (8 << 20) + "\n", "line 1: not a tasklab trace"),
            ("long-event", head + "0 5 slice-start 0 0 2 " + "7" * (8 << 20) + "\n", "line 5: longer than 600"),
            ("hostile-event", head + "0 5 slice-start 0 0 2\n" + hostile + "\n", "line 6: not an event"),
            ("hostile-long-event", head + hostile * 20 + "\n", "line 5: not an event"),
            ("hostile-lost", "tasklab trace 1\narguments 1 0\nseed -\nlost " + hostile + "\n",
             "line 4: lost"),
        ]
        for name, text, says in cases:
            path = name
            if text is not None:
                path = os.path.join(scratch, name)
                with open(path, "w", encoding="latin-1") as f:
                    f.write(text)
            code, err, took, peak = run_measured("--from", path, "--out", out)
            what = f"--from {name}"
            lines = err.decode("utf-8", "replace").splitlines()
            check(code == 1 and len(lines) == 1 and says in lines[0],
                  f"{what}: exit {code}, {err[:200]!r}")
            check(took < 1, f"{what}: took {took:.2f} s")
            check(peak < 50, f"{what}: {peak:.0f} MB")
            check(len(err) < 300, f"{what}: {len(err)} bytes on stderr")
            check(not control_bytes(err), f"{what}: control bytes on stderr {err[:200]!r}")
            check(not os.path.exists(out), f"{what}: left {out}")
        # A log that reads, with control bytes in the two texts of its header that the files show.
        path = os.path.join(scratch, "hostile-header")
        with open(path, "w", encoding="latin-1") as f:
            f.write("tasklab trace 1\narguments 1 0" + hostile + "\nseed 7" + hostile +
                    "\nlost 0\n0 5 slice-start 0 0 2\n110000 7 slice-end 0 0 2\n"
                    "110000 7 run-end 0 0 0\n")
        code, err, took, _ = run_measured("--from", path, "--out", out)
        if check(code == 0, f"hostile header: exit {code}, {err!r}"):
            for name in OUTPUTS:
                check(not control_bytes(read(out, name)), f"hostile header: control bytes in {name}")
            summary = read(out, "summary.txt").decode("utf-8", "replace")
            check(summary.startswith("tasklab 1 0\\x1b]2;owned\\x07"),
                  f"hostile header: summary starts {summary[:60]!r}")
            try:
                ElementTree.fromstring(read(out, "timeline.svg"))
                json.loads(read(out, "trace.json"))
            except (ElementTree.ParseError, ValueError) as e:
                check(False, f"hostile header: {e}")


def case_out_all_or_none():
    """--out into a folder where one of the three cannot go (a folder by its name): exit 1 naming
    it, and the folder as it was, the old files' bytes and all."""
    with tempfile.TemporaryDirectory() as scratch:
        for blocked in OUTPUTS:
            out = os.path.join(scratch, blocked)
            os.mkdir(out)
            for name in OUTPUTS:
                if name == blocked:
                    os.mkdir(os.path.join(out, name))
                    with open(os.path.join(out, name, "inside"), "w") as f:
                        f.write("mine")
                else:
                    with open(os.path.join(out, name), "w") as f:
                        f.write("old " + name)
            before = sorted(os.listdir(out))
            result = run("--seconds", "5", "--out", out)
            what = f"{blocked} a folder"
            check(result.returncode == 1 and blocked in result.stderr and
                  "Is a directory" in result.stderr, f"{what}: exit {result.returncode}, {result.stderr!r}")
            check(sorted(os.listdir(out)) == before, f"{what}: left {os.listdir(out)}")
            for name in OUTPUTS:
                if name != blocked:
                    check(read(out, name) == ("old " + name).encode(), f"{what}: {name} replaced")
            check(os.listdir(os.path.join(out, blocked)) == ["inside"], f"{what}: the folder changed")
        # With nothing in the way, all three replace the old ones.
        out = os.path.join(scratch, "free")
        os.mkdir(out)
        with open(os.path.join(out, "trace.json"), "w") as f:
            f.write("old")
        result = run("--seconds", "5", "--out", out)
        check(result.returncode == 0 and sorted(os.listdir(out)) == OUTPUTS and
              read(out, "trace.json") != b"old", f"free folder: {result.stderr!r} {os.listdir(out)}")


def case_lab():
    """The lab's four conditions at once: the summary and trace.json tell them and the figures;
    the same conditions give the same bytes; a run that names none tells none."""
    with tempfile.TemporaryDirectory() as scratch:
        lab = ["--policy", "round-robin", "--slices", "2-2", "--buffer", "5", "--yield", "off"]
        outs = []
        for n in range(2):
            out = os.path.join(scratch, f"lab{n}")
            result = run(*lab, "--out", out)
            check(result.returncode == 0, f"lab run: exit {result.returncode}, {result.stderr!r}")
            outs.append(out)
        for name in OUTPUTS:
            check(read(outs[0], name) == read(outs[1], name), f"lab run: {name} differs")
        summary = read(outs[0], "summary.txt").decode()
        for words in ("conditions: buffer 5, slices 2-2 ticks, round-robin, yield off",
                      "primes printed a second", "share of the ticks used", "  waiting (yield off)",
                      "slices given", "buffer mean fill", "max 5 of 5",
                      "a prime's wait in the buffer, mean", "  longest"):
            check(words in summary, f"lab summary: {words!r} not in it")
        other = json.loads(read(outs[0], "trace.json"))["otherData"]
        check(other.get("conditions") == {"buffer": 5, "slices": "2-2", "policy": "round-robin",
                                          "yield": "off"}, f"lab JSON: conditions {other}")
        figures = other.get("figures", {})
        check(figures.get("endings", {}).get("gaveUpFull") == 0 and
              figures.get("endings", {}).get("gaveUpEmpty") == 0 and
              figures.get("endings", {}).get("waitedOut", 0) > 0, f"lab JSON: endings {figures}")
        check(figures.get("primesPerSecond", 0) > 0 and 0 < figures.get("meanWaitMs", 0) <=
              figures.get("longestWaitMs", 0), f"lab JSON: figures {figures}")
        check(0 < figures.get("meanFill", 0) <= 5, f"lab JSON: mean fill {figures}")
        plain = os.path.join(scratch, "plain")
        run("--out", plain)
        check("conditions" not in read(plain, "summary.txt").decode() and
              "conditions" not in json.loads(read(plain, "trace.json"))["otherData"],
              "a run without the lab's conditions tells them")


for case in sys.argv[2:] or ["outputs", "readable_on_a_wall", "seeds_and_languages",
                             "bad_options", "lab", "hostile_logs", "out_all_or_none"]:
    globals()["case_" + case]()
print("FAILED" if failures else "PASSED")
sys.exit(1 if failures else 0)
