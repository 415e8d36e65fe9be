#!/usr/bin/env bash
# scripts/install-test-deps decides right: what it installs, what it names, when it stops. Its
# installers are stand-ins that log their arguments, so nothing is installed here; packages are
# made absent with TASKLAB_DEPS_PRETEND_MISSING.
# Usage: install_test_deps_test.sh SOURCE_DIR
set -uo pipefail
script=$1/scripts/install-test-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Stand-ins: an apt-get that logs and succeeds, one that logs and fails, an npm that logs.
for name in apt_ok apt_fail npm_log; do
    status=0
    [ $name = apt_fail ] && status=1
    printf '#!/bin/sh\necho "%s $*" >>"%s/log"\nexit %s\n' $name "$work" $status >"$work/$name"
    chmod +x "$work/$name"
done

# One case: its name, the environment and arguments, the exit code wanted, then lines of the form
# "+TEXT" (the output or the installers' log must hold TEXT) and "-TEXT" (must not).
check() {
    local name=$1 env=$2 args=$3 want=$4
    shift 4
    rm -f "$work/log"
    local out rc
    out=$(env TASKLAB_DEPS_GTEST_SOURCE="$work/no-source" TASKLAB_DEPS_NPM="$work/npm_log" \
        $env "$script" $args "$work/build" 2>&1)
    rc=$?
    out+=$'\n'$(cat "$work/log" 2>/dev/null)
    local ok=1 expect
    [ $rc -eq "$want" ] || { echo "FAIL $name: exit code $rc, wanted $want"; ok=0; }
    for expect in "$@"; do
        case $expect in
            +*) grep -qF -- "${expect#+}" <<<"$out" || { echo "FAIL $name: no '${expect#+}'"; ok=0; } ;;
            -*) grep -qF -- "${expect#-}" <<<"$out" && { echo "FAIL $name: '${expect#-}'"; ok=0; } ;;
        esac
    done
    if [ $ok = 0 ]; then
        echo "--- output of $name:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

no_rights="TASKLAB_DEPS_NO_RIGHTS=1 TASKLAB_DEPS_APT_GET="
# make test has just run the script, so this machine has what the tests require.
check "machine as it is" "$no_rights" "" 0 "+is here" "-apt_ok"
check "required missing, no rights: the one command, exit 1" \
    "$no_rights TASKLAB_DEPS_PRETEND_MISSING=libgtest-dev,python3-pyte" "" 1 \
    "+sudo apt-get install -y libgtest-dev python3-pyte" "+not root" \
    "+libgtest-dev    unit tests" "+python3-pyte    terminal model" "+make test OPTIONAL=skip"
check "optional missing, no rights: named, the run goes on" \
    "$no_rights TASKLAB_DEPS_PRETEND_MISSING=chromium,puppeteer-core" "" 0 \
    "+chromium" "+tests that use them skip" \
    "+sudo apt-get install -y chromium && npm ci --prefix tests/browser" "+npm_log ci --prefix tests/browser"
check "optional skipped on request" \
    "$no_rights TASKLAB_DEPS_PRETEND_MISSING=chromium" "--skip-optional" 0 "-chromium"
check "required missing, installed but still not there: exit 1" \
    "TASKLAB_DEPS_APT_GET=$work/apt_ok TASKLAB_DEPS_PRETEND_MISSING=tmux" "" 1 \
    "+apt_ok -o DPkg::Lock::Timeout=600 -q -y install tmux" "+could not be installed" \
    "+sudo apt-get install -y tmux"
check "optional that apt-get cannot install: tried alone, the run goes on" \
    "TASKLAB_DEPS_APT_GET=$work/apt_fail TASKLAB_DEPS_PRETEND_MISSING=xterm,tmux" "" 1 \
    "+apt_fail -o DPkg::Lock::Timeout=600 -q -y install tmux xterm" \
    "+apt_fail -o DPkg::Lock::Timeout=600 -q -y install xterm" "+apt-get could not install xterm"
check "optional only, apt-get fails: exit 0" \
    "TASKLAB_DEPS_APT_GET=$work/apt_fail TASKLAB_DEPS_PRETEND_MISSING=xterm" "" 0 \
    "+apt-get could not install xterm" "+xterm           the real program in xterm (optional)"

# Every package of the table named once.
names=$(sed -n "/^readonly TABLE='/,/^'/p" "$script" | awk 'NF > 1 {print $1}' | grep -v readonly)
dups=$(sort <<<"$names" | uniq -d)
[ -z "$dups" ] || { echo "FAIL: named more than once: $dups"; failures=$((failures + 1)); }

[ $failures -eq 0 ] && echo "install-test-deps: all cases passed"
exit $((failures > 0))
