#!/usr/bin/env python3
"""With the original's conditions the trace tool writes what it wrote before the lab's conditions
came in, to the byte: the three files of seeds 1 to 5, a plain minute and half a minute of keys
(both stops, a slice key each way, Esc), held here as their SHA-256 digests. A digest that differs
means the program's run or the drawing of it changed.

    trace_defaults_test.py TASKLAB_TRACE
"""

import hashlib
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
KEYS = "3s:F1 6s:F1 8s:F2 15s:F2 18s:2 19s:0 22s:3 28s:Esc"
CASES = {
    "plain": ["--seconds", "60"],
    "keys": ["--seconds", "30", "--keys", KEYS, "--lang", "ru"],
}
DIGESTS = [
    ("plain", 1, "summary.txt", "d57370d4a1fc8f7284f750d26a597c7a9d21dd47164f014cd2501ac32bb8fac9"),
    ("plain", 1, "timeline.svg", "bd60780e53a426e15424267a5d586f1d205a48b0da349e423891375c9f6ad398"),
    ("plain", 1, "trace.json", "7c89579e4fbc76e97fb86cbc58dcabb12ef63bf67f5efbbb33ae559441847c75"),
    ("keys", 1, "summary.txt", "5e7ea4497189e02fba5be4ef6c8820ead124529d56b136eaa5b9bdea729724fc"),
    ("keys", 1, "timeline.svg", "ecc875a0c689aeef541c763e55cb3b3c6592f0f3f40a80cd419945518a42b3c7"),
    ("keys", 1, "trace.json", "3d7f12516c7a1a82e8c9e51bb3c486e30c4c38700745b362592dac3a768f9764"),
    ("plain", 2, "summary.txt", "61970444390133371cab484de4c794d7cc84f20bb0e04f8c9c81f71e875977de"),
    ("plain", 2, "timeline.svg", "348d20c7860d2349a852c1331ab186346bb0a68e7f9b705e7763a08a1fabbe76"),
    ("plain", 2, "trace.json", "cb629b374053e049772c16f483ff24541ef26bd83e6aac4f96bf9481bb35fffd"),
    ("keys", 2, "summary.txt", "f148021dd36a2b4d4c95379d00c35f5d168270d741f3f0e1aea164dc0eb27a21"),
    ("keys", 2, "timeline.svg", "503c1a939cd0b71e21ded1f0db27e00242f3aef638d65b37f87f6a459a04405c"),
    ("keys", 2, "trace.json", "9c531efe3d7893e40261a41fe39a0fb72328e4df3d5e04c5932f1659cf75d233"),
    ("plain", 3, "summary.txt", "414a7b9fa17d3770cf7f6ed98cec0a5c14f5b39695cd94dc1c6535e877caa0ea"),
    ("plain", 3, "timeline.svg", "3ad559a62dfbc028a26ca0d401509d3519ceb6a6925a392f45bc65f3d183e490"),
    ("plain", 3, "trace.json", "1e55f28f15797c6a566869834f6336e88bbac131c85cd72e065e150647812c2c"),
    ("keys", 3, "summary.txt", "b9455fa204243b2a566ff4f673513fc04599ec0550cf1e3894a3e10d305d3862"),
    ("keys", 3, "timeline.svg", "7aeefecf1a20e5d5406b8fc7dba85c5b9fced5ec96ec8b89c58e87b48ea80026"),
    ("keys", 3, "trace.json", "be892614408d13bb4bd584a06361be62b3a0c622bd0132c10a14cb356180f140"),
    ("plain", 4, "summary.txt", "540795c30eadf6aa46d7bae411dff8c60cfc42cedd4b526ac7e2dd882e81fa88"),
    ("plain", 4, "timeline.svg", "e2b98617a7d9f8480a56304aedd11cd8769e1db6bf9431de3d81cb3307737b50"),
    ("plain", 4, "trace.json", "4ea0370892cdf886f7e0eceb8a084ee0a062613436f20f22c6af31a4adb26b6a"),
    ("keys", 4, "summary.txt", "105feeb4caefac2e5e5428b56296578175d1e78febb797c3ada36b7b5b6aa6df"),
    ("keys", 4, "timeline.svg", "c079dab8460b7bfc7abd0a1ffae9fff3d79b7b21418ba9604bdbfc9303766b18"),
    ("keys", 4, "trace.json", "e95bc8e518bcbaeabdd9c30bc5e3e9053893e6361b6fbf81b97f94983ebeaaed"),
    ("plain", 5, "summary.txt", "cd3b3c38bb3fd9c55a8eb526b9f1baa5cb6b3def245303a5483f8445f70fdfb3"),
    ("plain", 5, "timeline.svg", "f302b4f6bf5cc14601276ae3ec66d465f1a8e3eef8149d5e0d3e8616d552b4b8"),
    ("plain", 5, "trace.json", "a1b8e23fc709442c6815cabc19cace9418041c249e22b4384123c47fbf4fca50"),
    ("keys", 5, "summary.txt", "82acb19f03a6baaa7e4a31a887740c1bcaa67697476c940e9bfa95fc9e6b6364"),
    ("keys", 5, "timeline.svg", "48188148483151eed42d43ff2711c7f2b2ac36123cee49a0985a9fea62f433f3"),
    ("keys", 5, "trace.json", "cc707840c307dd81d516c1373de1b89b33497896a484590534ffd3f7782418c0"),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        done = set()
        for case, seed, name, digest in DIGESTS:
            out = os.path.join(scratch, f"{case}{seed}")
            if out not in done:
                done.add(out)
                result = subprocess.run([TOOL, "--seed", str(seed), *CASES[case], "--out", out],
                                        capture_output=True, text=True, timeout=60)
                if result.returncode != 0:
                    print(f"FAIL: {case} seed {seed}: exit {result.returncode}: {result.stderr}")
                    failures += 1
                    continue
            with open(os.path.join(out, name), "rb") as f:
                got = hashlib.sha256(f.read()).hexdigest()
            if got != digest:
                print(f"FAIL: {case} seed {seed} {name}: {got}, was {digest}")
                failures += 1
    print(f"{len(DIGESTS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
