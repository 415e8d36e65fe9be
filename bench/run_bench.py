#!/usr/bin/env python3
"""Runs the benchmarks and ends with a summary, one figure a line as "name: value".

Called by the build's `bench` target with the build directory. The figures:
- from the virtual PC: the standard run's frames replayed through our renderer and ncurses
  (bench_render), and the virtual speed (bench_virtual);
- from the real program in a pseudo-terminal: processor time and wake-ups (voluntary context
  switches) with both threads working and with the search thread stopped (30 s each), and peak
  memory;
- from the probe (the real program with measuring hooks, probe.cpp) in a pseudo-terminal: the
  timer's period and lateness, key and screen latencies (a key's whole way from its bytes into the
  terminal to its effect's bytes out of it among them), and heap allocations after the start;
- from the browser PC's page (`make web`) in headless Chromium (browser_bench.mjs): the page's
  weight, the first full screen on a slow link, the browser's main-thread busy share, the ticks'
  lateness against real time and how soon a key's effect is in video memory.
"""

import fcntl
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

TICK_NANOS = 65536 / 1193182 * 1e9  # 8254 channel 0 with divisor 65,536: 54.9254 ms
MEASURE_SECONDS = 30
CPU_ROUNDS = 3  # the processor-time figures: rounds of MEASURE_SECONDS / CPU_ROUNDS each
WARM_UP_SECONDS = 2
KEY_EVERY_SECONDS = 0.1
KEY_BYTE = b"8"  # the main keyboard's 8: a scan code (09h) the system ignores
KEY_CODE = 0x09
F1 = b"\x1bOP"
ESC = b"\x1b"
MARK_GLYPHS = {0x01: "\u263a".encode(), 0x02: "\u263b".encode()}  # what 01h and 02h show as
KEY_MARK_GLYPHS = {0x03: "\u2665".encode(), 0x04: "\u2666".encode()}  # 03h and 04h

ORDER = [
    "bytes per changed cell", "ncurses bytes per changed cell", "renderer ratio",
    "bytes per changed cell one stopped", "ncurses bytes per changed cell one stopped",
    "renderer ratio one stopped", "truecolor bytes per changed cell",
    "ncurses truecolor bytes per changed cell", "truecolor renderer ratio",
    "truecolor renderer ratio one stopped", "synchronized renderer ratio",
    "synchronized renderer ratio one stopped", "bytes per second",
    "renderer instructions per frame", "renderer instructions per frame one stopped",
    "tick period error ppm",
    "tick lateness p99 ms", "key to handler p99 ms", "screen to terminal p99 ms",
    "key to screen p99 ms", "cpu percent working", "cpu percent one stopped",
    "cpu ratio to floor working", "cpu ratio to floor one stopped", "floor cpu percent working",
    "floor cpu percent one stopped",
    "wakeups per second", "wakeups per second one stopped",
    "virtual speed", "virtual speed traced", "trace events per second", "peak memory KiB", "allocations after start",
    "page weight gzip KB", "browser first full screen ms", "browser busy percent",
    "browser busy percent lesson hidden",
    "browser timeline draw p99 ms", "browser tick lateness p99 ms",
    "browser key to video memory p99 ms", "browser tick 10000 ms",
    "browser replay pc seconds a second",
]
GOALS = {  # name: (test, text)
    "renderer ratio": (lambda v: v <= 0.5, "at most 0.5"),
    "renderer ratio one stopped": (lambda v: v <= 0.5, "at most 0.5"),
    "truecolor renderer ratio": (lambda v: v <= 0.5, "at most 0.5"),
    "truecolor renderer ratio one stopped": (lambda v: v <= 0.5, "at most 0.5"),
    "synchronized renderer ratio": (lambda v: v <= 0.55, "at most 0.55"),
    "synchronized renderer ratio one stopped": (lambda v: v <= 0.5, "at most 0.5"),
    "tick period error ppm": (lambda v: abs(v) < 10, "under 10 in size"),
    "tick lateness p99 ms": (lambda v: v < 1, "under 1"),
    "key to handler p99 ms": (lambda v: v < 1, "under 1"),
    "screen to terminal p99 ms": (lambda v: v < 15, "under 15 (one 70 Hz frame)"),
    "key to screen p99 ms": (lambda v: v < 3, "under 3"),
    "cpu percent working": (lambda v: v <= 0.20, "at most 0.20 (of one core)"),
    "cpu percent one stopped": (lambda v: v <= 0.15, "at most 0.15 (of one core)"),
    "cpu ratio to floor working": (lambda v: v <= 1.6, "at most 1.6 (the floor beside it)"),
    "cpu ratio to floor one stopped": (lambda v: v <= 1.3, "at most 1.3 (the floor beside it)"),
    "wakeups per second": (lambda v: v <= 20, "at most 20"),
    "virtual speed": (lambda v: v >= 1000, "at least 1000"),
    "allocations after start": (lambda v: v == 0, "0"),
    "xterm first full screen ms": (lambda v: v < 50, "under 50 (from the exec, in a real xterm)"),
    "page weight gzip KB": (lambda v: v < 250, "under 250"),
    "browser first full screen ms": (lambda v: v < 1200, "under 1200 (1.6 Mbit/s, 150 ms latency)"),
    "browser busy percent": (lambda v: v < 2.5, "under 2.5 (of one core, the main thread, at 1920x1080 with the lesson beside the screen)"),
    "browser busy percent lesson hidden": (lambda v: v < 2, "under 2 (the lesson's parts left out)"),
    "browser timeline draw p99 ms": (lambda v: v < 4, "under 4"),
    "browser tick lateness p99 ms": (lambda v: v < 16.7, "under 16.7 (one 60 Hz frame)"),
    "browser key to video memory p99 ms": (lambda v: v < 16.7, "under 16.7 (within a frame)"),
    "browser tick 10000 ms": (lambda v: v < 1000, "under 1000 (the navigation to standing at tick 10,000)"),
}

figures = {}

# Why a goal may be out of reach, from the figures themselves.
WHY_NOT = {
    "renderer ratio": lambda: (
        f"of our bytes {figures['percent characters']:.0f} % are the changed cells' characters "
        f"({figures['character bytes per changed cell']:.2f} bytes a changed cell before any "
        f"shift), {figures['percent absolute moves']:.0f} % absolute cursor moves (most frames "
        f"change a few cells far apart: about one move a frame) and "
        f"{figures['percent colours']:.0f} % colour codes"),
    "cpu percent working": lambda: thread_shares("cpu percent working"),
    "cpu percent one stopped": lambda: thread_shares("cpu percent one stopped"),
    "wakeups per second": lambda: thread_shares("wakeups per second"),
    "synchronized renderer ratio": lambda: bracket_cost(""),
    "synchronized renderer ratio one stopped": lambda: bracket_cost(" one stopped"),
}


def thread_shares(name):
    """A figure's parts by thread, as measured beside it."""
    parts = sorted((key[len(name) + 1:], value) for key, value in figures.items()
                   if key.startswith(name + " ") and key[len(name) + 1:] in THREAD_NAMES)
    return "by thread: " + ", ".join(f"{thread} {value:.3g}" for thread, value in parts)


def bracket_cost(suffix):
    return (f"the synchronized-output brackets add "
            f"{figures[f'bracket bytes per changed cell{suffix}']:.2f} bytes a changed cell "
            f"(ratio {figures[f'renderer ratio{suffix}']:.3f} without them), on the "
            f"{figures[f'percent frames bracketed{suffix}']:.0f} % of the changed frames that "
            "a terminal could read in more than one piece")


def say(text):
    print(text, flush=True)


def parse_figures(output):
    for line in output.splitlines():
        name, sep, value = line.partition(": ")
        if sep:
            figures[name.strip()] = float(value)


def run_program(args):
    done = subprocess.run(args, capture_output=True, text=True)
    sys.stderr.write(done.stderr)
    if done.returncode != 0:
        raise SystemExit(f"{args[0]} failed with {done.returncode}")
    parse_figures(done.stdout)


def p99(values):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(0.99 * len(ordered)) - 1)]


class PtyRun:
    """A program on the slave side of an 80x25 pseudo-terminal; a thread reads everything it
    writes as it comes, with the time each read returned."""

    def __init__(self, args, env_extra=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.update(env_extra or {})

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=env,
                                        preexec_fn=take_terminal, close_fds=True)
        os.close(slave)
        self.started = time.monotonic_ns()
        self.chunks = []  # (time ns, bytes)
        self.bytes = 0
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.chunks.append((time.monotonic_ns(), data))
            self.bytes += len(data)

    def send(self, data):
        sent = time.monotonic_ns()
        os.write(self.master, data)
        return sent

    def cpu_nanos(self):
        """Processor time of all the process's threads so far."""
        total = 0
        task_dir = f"/proc/{self.process.pid}/task"
        for task in os.listdir(task_dir):
            try:
                with open(f"{task_dir}/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
        return total

    def peak_memory_kib(self):
        """The most resident memory the program has had (VmHWM); the resource usage that wait4
        reports would also count the forked interpreter before the exec."""
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def kill(self):
        """Ends a program that does not read its terminal (the floor)."""
        self.process.kill()
        self.process.wait()
        self.reader.join(2)
        os.close(self.master)

    def end(self):
        """Sends Esc and waits for the end; returns the exit status and the resource usage."""
        self.send(ESC)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
            if pid:
                self.process.returncode = os.waitstatus_to_exitcode(status)
                self.reader.join(2)
                os.close(self.master)
                return self.process.returncode, usage
            time.sleep(0.05)
        self.process.kill()
        raise SystemExit(f"{self.process.args[0]} did not end on Esc")


# The program's threads by their names (the main thread is the processor); the figures of processor
# time and wake-ups are also given for each.
THREAD_NAMES = ("processor", "timer", "keyboard", "display")


def thread_counters(run):
    """For each thread by name: its processor time in ns (schedstat) and its voluntary context
    switches, the times it went to sleep and was woken again (status)."""
    counters = {}
    task_dir = f"/proc/{run.process.pid}/task"
    for task in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{task}/comm") as f:
                name = f.read().strip()
            with open(f"{task_dir}/{task}/schedstat") as f:
                nanos = int(f.read().split()[0])
            with open(f"{task_dir}/{task}/status") as f:
                switches = next(int(line.split()[1]) for line in f
                                if line.startswith("voluntary_ctxt_switches:"))
        except (OSError, StopIteration):
            continue
        name = "processor" if int(task) == run.process.pid else name
        before = counters.get(name, (0, 0))
        counters[name] = (before[0] + nanos, before[1] + switches)
    return counters


def floor_nanos(floor):
    """Processor time of the floor so far (it has one thread)."""
    with open(f"/proc/{floor.process.pid}/schedstat") as f:
        return int(f.read().split()[0])


def cpu_rounds(run, floor, name, wakeups_name):
    """The process's share of one core and its wake-ups a second over CPU_ROUNDS rounds, each also
    by thread, beside the floor's share over the same rounds. The absolute figures span all the
    rounds; the ratio to the floor is each round's, with its least and its median."""
    seconds = MEASURE_SECONDS / CPU_ROUNDS
    totals, wall, floor_total, ratios = {}, 0, 0, []
    for _ in range(CPU_ROUNDS):
        counters0, floor0, wall0 = thread_counters(run), floor_nanos(floor), time.monotonic_ns()
        time.sleep(seconds)
        counters1, floor1, wall1 = thread_counters(run), floor_nanos(floor), time.monotonic_ns()
        program = 0
        for thread, (nanos, switches) in counters1.items():
            nanos0, switches0 = counters0.get(thread, (0, 0))
            before = totals.get(thread, (0, 0))
            totals[thread] = (before[0] + nanos - nanos0, before[1] + switches - switches0)
            program += nanos - nanos0
        wall += wall1 - wall0
        floor_total += floor1 - floor0
        ratios.append(program / max(1, floor1 - floor0))
    figures[name] = figures[wakeups_name] = 0.0
    for thread, (nanos, switches) in totals.items():
        share = 100.0 * nanos / wall
        wakeups = switches / (wall / 1e9)
        figures[name] += share
        figures[wakeups_name] += wakeups
        if thread in THREAD_NAMES:
            figures[f"{name} {thread}"] = share
            figures[f"{wakeups_name} {thread}"] = wakeups
    state = name[len("cpu percent "):]
    ordered = sorted(ratios)
    figures[f"floor cpu percent {state}"] = 100.0 * floor_total / wall
    figures[f"cpu ratio to floor {state}"] = ordered[len(ordered) // 2]
    figures[f"cpu ratio to floor {state} min"] = ordered[0]
    say(f"  {state}: {figures[name]:.3f} % of a core, the floor {100.0 * floor_total / wall:.3f} %; "
        f"ratio by round {', '.join(f'{r:.2f}' for r in ratios)}")


def measure_cpu(build):
    say(f"cpu and wake-ups: the program in a pseudo-terminal, {MEASURE_SECONDS} s working, then "
        f"{MEASURE_SECONDS} s with the search thread stopped, in {CPU_ROUNDS} rounds each, the "
        "floor (bench_floor) beside it in a pseudo-terminal of its own")
    floor = PtyRun([f"{build}/bench/bench_floor"])
    run = PtyRun([f"{build}/tasklab", "1", "0"])
    try:
        time.sleep(WARM_UP_SECONDS)
        cpu_rounds(run, floor, "cpu percent working", "wakeups per second")
        run.send(F1)
        time.sleep(1)
        cpu_rounds(run, floor, "cpu percent one stopped", "wakeups per second one stopped")
        figures["peak memory KiB"] = run.peak_memory_kib()
        seconds = (time.monotonic_ns() - run.started) / 1e9
        figures["pty bytes per second"] = run.bytes / seconds
        code, _ = run.end()
        if code != 0:
            raise SystemExit(f"tasklab ended with {code}")
    finally:
        floor.kill()


def read_record(path):
    """The probe's record, laid out as in probe_record.h."""
    with open(path, "rb") as f:
        data = f.read()
    max_ticks = max_keys = max_marks = 8192
    ticks, keys, marks, mark_cell, before, after = struct.unpack_from("<4I2Q", data, 0)
    at = 32
    tick_nanos = struct.unpack_from(f"<{max_ticks}Q", data, at)[:ticks]
    at += 8 * max_ticks
    key_nanos = struct.unpack_from(f"<{max_keys}Q", data, at)[:keys]
    at += 8 * max_keys
    key_codes = data[at:at + keys]
    at += max_keys
    at = (at + 7) // 8 * 8
    mark_nanos = struct.unpack_from(f"<{max_marks}Q", data, at)[:marks]
    at += 8 * max_marks
    mark_chars = data[at:at + marks]
    at += max_marks
    key_marks = data[at:at + keys]
    return dict(ticks=tick_nanos, keys=list(zip(key_nanos, key_codes, key_marks)),
                marks=list(zip(mark_nanos, mark_chars)), before=before, after=after)


def glyph_arrivals(chunks, glyphs):
    """Times at which each mark glyph arrived, searching across read boundaries."""
    arrivals = {code: [] for code in glyphs}
    tail = b""
    for when, data in chunks:
        joined = tail + data
        for code, glyph in glyphs.items():
            start = 0
            while (found := joined.find(glyph, start)) >= 0:
                if found + len(glyph) > len(tail):  # not already seen in the previous chunk
                    arrivals[code].append(when)
                start = found + 1
        tail = joined[-2:]
    return arrivals


def measure_probe(build):
    say(f"probe: the program with measuring hooks in a pseudo-terminal, {MEASURE_SECONDS} s, "
        f"a key every {KEY_EVERY_SECONDS} s")
    with tempfile.TemporaryDirectory() as folder:
        record_path = os.path.join(folder, "record")
        run = PtyRun([f"{build}/bench/bench_probe", "1", "0"], {"TASKLAB_PROBE_RECORD": record_path})
        time.sleep(WARM_UP_SECONDS)
        sent = []
        end = time.monotonic() + MEASURE_SECONDS
        while time.monotonic() < end:
            sent.append(run.send(KEY_BYTE))
            time.sleep(KEY_EVERY_SECONDS)
        code, _ = run.end()
        if code != 0:
            raise SystemExit(f"bench_probe ended with {code}")
        record = read_record(record_path)

    ticks = record["ticks"]
    if len(ticks) < 100:
        raise SystemExit("the probe saw too few ticks")
    mean = (ticks[-1] - ticks[0]) / (len(ticks) - 1)
    figures["tick period error ppm"] = (mean - TICK_NANOS) / TICK_NANOS * 1e6
    start = min(t - k * TICK_NANOS for k, t in enumerate(ticks))
    figures["tick lateness p99 ms"] = p99([(t - start - k * TICK_NANOS) / 1e6
                                           for k, t in enumerate(ticks)])

    handled = [(t, mark) for t, code, mark in record["keys"] if code == KEY_CODE]
    key_arrivals = glyph_arrivals(run.chunks, KEY_MARK_GLYPHS)
    delays, on_screen, i = [], [], 0
    for s in sent:
        while i < len(handled) and handled[i][0] < s:
            i += 1
        if i < len(handled):
            when, mark = handled[i]
            delays.append((when - s) / 1e6)
            shown = [a for a in key_arrivals.get(mark, []) if a >= when]
            if shown:
                on_screen.append((shown[0] - s) / 1e6)
            i += 1
    if len(delays) < len(sent) * 0.9:
        raise SystemExit(f"only {len(delays)} of {len(sent)} keys reached the key handler")
    if len(on_screen) < len(sent) * 0.9:
        raise SystemExit(f"only {len(on_screen)} of {len(sent)} keys showed on the terminal")
    figures["key to handler p99 ms"] = p99(delays)
    figures["key to screen p99 ms"] = p99(on_screen)
    figures["key to screen p50 ms"] = sorted(on_screen)[len(on_screen) // 2]

    arrivals = glyph_arrivals(run.chunks, MARK_GLYPHS)
    latencies = []
    for when, code in record["marks"]:
        later = [a for a in arrivals.get(code, []) if a >= when]
        if later:
            latencies.append((later[0] - when) / 1e6)
    if len(latencies) < len(record["marks"]) * 0.9:
        raise SystemExit(f"only {len(latencies)} of {len(record['marks'])} marks reached the "
                         "terminal")
    figures["screen to terminal p99 ms"] = p99(latencies)
    figures["allocations after start"] = record["after"]
    figures["allocations before start"] = record["before"]


def measure_browser(build):
    """The page built with emscripten and run in headless Chromium, 30 s; skipped, and said so,
    where emscripten, Node.js, the page's font, Chromium or puppeteer-core is missing."""
    say("browser: the page's weight, then the program in headless Chromium for 30 s")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for command in ("emcmake", "node"):
        if subprocess.run(["sh", "-c", f"command -v {command}"], capture_output=True).returncode:
            say(f"  not measured: no {command}")
            return
    if not os.path.exists("/usr/share/consolefonts/FullCyrSlav-VGA16.psf.gz"):
        say("  not measured: no font for the page (console-setup-linux)")
        return
    web = subprocess.run(["make", "-C", source, "--no-print-directory", "web", f"BUILD={build}"],
                         capture_output=True, text=True)
    if web.returncode != 0:
        sys.stderr.write(web.stdout[-3000:] + web.stderr[-3000:])
        raise SystemExit("make web failed")
    done = subprocess.run(["node", os.path.join(source, "bench", "browser_bench.mjs"),
                           os.path.join(build, "web"), "30"], capture_output=True, text=True)
    sys.stderr.write(done.stderr)
    if done.returncode not in (0, 77):
        raise SystemExit(f"browser_bench.mjs failed with {done.returncode}")
    parse_figures(done.stdout)


def main():
    args = [a for a in sys.argv[1:] if a not in ("--renderer", "--cpu")]
    renderer_only = "--renderer" in sys.argv[1:]  # `make bench-renderer`: the first part alone
    build = os.path.abspath(args[0] if args else "build")
    started = time.monotonic()
    if "--cpu" in sys.argv[1:]:  # the processor-time figures alone, beside the floor
        measure_cpu(build)
        report(started, True)
        return
    with tempfile.TemporaryDirectory() as folder:
        frames = os.path.join(folder, "frames")
        say("renderer: the standard run's frames (30 virtual seconds at 70 Hz), ours and ncurses")
        run_program([f"{build}/bench/bench_virtual", "frames", frames])
        run_program([f"{build}/bench/bench_render", frames])
        count_instructions(build, frames, "")
        say("renderer: the same with the search thread stopped")
        run_program([f"{build}/bench/bench_virtual", "frames", frames, "stopped"])
        run_program([f"{build}/bench/bench_render", frames, " one stopped"])
        count_instructions(build, frames, " one stopped")
    if not renderer_only:
        measure_rest(build)
    report(started, renderer_only)


def count_instructions(build, frames, suffix):
    """The renderer's instructions a frame over the run (RenderFrame and all it calls), counted by
    callgrind, which counts the same on any machine and at any load; left out without valgrind."""
    if shutil.which("valgrind") is None:
        say("  renderer instructions per frame: not counted (no valgrind)")
        return
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           "--collect-atstart=no", "--toggle-collect=RenderFrame(*",
                           f"{build}/bench/bench_replay", frames],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise SystemExit(f"bench_replay under callgrind failed with {done.returncode}")
    collected = [line.split(":")[1] for line in done.stderr.splitlines() if "Collected :" in line]
    count = [line.split(": ")[1] for line in done.stdout.splitlines()
             if line.startswith("replay frames: ")]
    if not collected or not count:
        raise SystemExit("bench_replay under callgrind gave no count")
    figures[f"renderer instructions per frame{suffix}"] = int(collected[0]) / int(count[0])


def measure_rest(build):
    say("virtual speed: the whole program on the virtual PC for 2 virtual hours")
    run_program([f"{build}/bench/bench_virtual", "speed", "2"])
    say("the same with every trace point recording")
    run_program([f"{build}/bench/bench_virtual", "speed", "2", "traced"])
    measure_cpu(build)
    measure_probe(build)
    say("xterm: the start in a real xterm under Xvfb, to the first full screen")
    run_program([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "xterm_start.py"), f"{build}/tasklab"])
    measure_browser(build)


def report(started, renderer_only):
    say("")
    say("goals:")
    for name, (test, text) in GOALS.items():
        if name in figures:
            verdict = "met" if test(figures[name]) else "NOT MET"
            say(f"  {name}: {verdict} (goal {text})")
            if verdict != "met" and name in WHY_NOT:
                say(f"    {WHY_NOT[name]()}")
    say(f"benchmark time: {time.monotonic() - started:.0f} s")
    say("")
    say("summary:")
    for name in ORDER + sorted(set(figures) - set(ORDER)):
        value = figures.get(name)
        if value is None:
            if not renderer_only:
                say(f"{name}: not measured")
        elif float(value).is_integer() and abs(value) >= 100:
            say(f"{name}: {int(value)}")
        else:
            say(f"{name}: {value:.3g}" if abs(value) < 100 else f"{name}: {value:.0f}")


if __name__ == "__main__":
    main()
