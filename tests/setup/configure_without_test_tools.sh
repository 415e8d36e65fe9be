#!/usr/bin/env bash
# The program configures with none of the tests' tools: GoogleTest, Python and pkg-config hidden
# from CMake. With the tests asked for as well, configuring still works and the test list holds
# one failing test that names what is missing.
# Usage: configure_without_test_tools.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source_dir=$1 scratch=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON)

rm -rf "$scratch"
if ! out=$(cmake -S "$source_dir" -B "$scratch/plain" "${hide[@]}" 2>&1); then
    echo "$out"
    fail "the program does not configure without the tests' tools"
fi
grep -q 'tasklab' "$scratch/plain/Makefile" 2>/dev/null || fail "no build of tasklab configured"
grep -qx 'TASKLAB_TESTS:BOOL=OFF' "$scratch/plain/CMakeCache.txt" || fail "tests not off by default"
[ ! -e "$scratch/plain/tests" ] || fail "tests configured though not asked for"

if ! out=$(cmake -S "$source_dir" -B "$scratch/tests" "${hide[@]}" -DTASKLAB_TESTS=ON 2>&1); then
    echo "$out"
    fail "configuring the tests without GoogleTest fails instead of naming it"
fi
grep -q 'GoogleTest not found' <<<"$out" || fail "configure does not name GoogleTest as missing"
listed=$(cd "$scratch/tests" && ctest -N 2>&1)
grep -q 'Setup.googletest_missing' <<<"$listed" || fail "no test names GoogleTest as missing"
(cd "$scratch/tests" && ctest -R googletest_missing >/dev/null 2>&1) &&
    fail "the test naming GoogleTest passes"

rm -rf "$scratch"
[ $failures -eq 0 ] && echo "configure without the tests' tools: passed"
exit $((failures > 0))
