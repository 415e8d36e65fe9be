#!/usr/bin/env python3
"""Every test of the build has a time limit of its own (ctest's TIMEOUT), so that a test that
hangs fails instead of stopping `make test`: ctest's own default is 10,000,000 s.

Usage: time_limits_test.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys


def main():
    ctest, build_dir = sys.argv[1], sys.argv[2]
    listed = subprocess.run([ctest, "--show-only=json-v1"], cwd=build_dir, check=True,
                            capture_output=True, text=True).stdout
    tests = json.loads(listed)["tests"]
    without = []
    for test in tests:
        limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
        if not limits or not 0 < float(limits[0]) <= 600:
            without.append(test["name"])
    if not tests:
        print("FAIL: ctest lists no tests")
        return 1
    if without:
        print(f"FAIL: {len(without)} of {len(tests)} tests have no time limit of 600 s or less "
              "(TIMEOUT in their CMakeLists.txt):")
        for name in without:
            print(f"  {name}")
        return 1
    print(f"every one of the {len(tests)} tests has a time limit")
    return 0


if __name__ == "__main__":
    sys.exit(main())
