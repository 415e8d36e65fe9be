#!/usr/bin/env bash
# The README's two commands on a machine without GoogleTest, by hand (root, some minutes; not
# part of `make test`). The machine is this one seen through an overlay in a mount namespace of
# its own: packages removed or installed there leave this machine as it is.
#
# In there, libgtest-dev and tmux are removed (Debian's googletest source stays) and a fresh
# clone of the repository is tried three ways:
#   1. `make` as root builds build/tasklab, installing nothing;
#   2. `make test` as a user who may not install: GoogleTest is built from Debian's source,
#      tmux cannot be had, so it prints the one command and stops with exit code 1;
#   3. `make test` as root in a second fresh clone installs what is missing and passes.
#
# Usage: sudo tests/setup/fresh_machine.sh [REPOSITORY]   (default: this one)
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "fresh_machine.sh: needs root (mount namespace, chroot)"; exit 2; }
repo=$(realpath "${1:-$(dirname "$0")/../..}")
top=$(mktemp -d /tmp/tasklab-fresh.XXXXXX)

unshare --mount --propagation private bash -euo pipefail -s "$repo" "$top" <<'INSIDE'
repo=$1 top=$2
mount -t tmpfs -o size=16g tmpfs "$top"
mkdir "$top"/{lower,upper,work,root}
mount --bind / "$top/lower"
mount -t overlay overlay -o "lowerdir=$top/lower,upperdir=$top/upper,workdir=$top/work" "$top/root"
mount -t proc proc "$top/root/proc"
mount --rbind /dev "$top/root/dev"
mount -t tmpfs -o size=8g tmpfs "$top/root/tmp"
git clone -q "$repo" "$top/root/tmp/plain"
git clone -q "$repo" "$top/root/tmp/user"
git clone -q "$repo" "$top/root/tmp/root"

# A clean environment, but for the certificates npm and git may be told to trust.
keep=()
for name in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR; do
    [ -z "${!name:-}" ] || keep+=("$name=${!name}")
done
chroot "$top/root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=xterm-256color LANG=C.UTF-8 "${keep[@]}" bash -euo pipefail <<'CHROOT'
step() { echo; echo "=== $*"; }
step "removing libgtest-dev and tmux (inside the overlay only)"
DEBIAN_FRONTEND=noninteractive apt-get -q -y remove libgtest-dev tmux >/dev/null
[ ! -e /usr/include/gtest ] && ! command -v tmux && [ -f /usr/src/googletest/CMakeLists.txt ]
echo "gone; Debian's googletest source is there"

step "1. make, as root"
cd /tmp/plain
make >/tmp/plain.log 2>&1 || { tail -30 /tmp/plain.log; exit 1; }
test -x build/tasklab
grep -q 'TASKLAB_TESTS:BOOL=OFF' build/CMakeCache.txt
! command -v tmux >/dev/null && [ ! -e /usr/include/gtest ]
echo "build/tasklab built; nothing installed"

step "2. make test, as a user who may not install"
chown -R nobody:nogroup /tmp/user
cd /tmp/user
rc=0
setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp/user make test \
    >/tmp/user.log 2>&1 || rc=$?
grep -v '^\(gmake\|make\)\[' /tmp/user.log | tail -12
[ $rc -ne 0 ]
grep -q 'sudo apt-get install -y tmux' /tmp/user.log
test -f build/deps/googletest/include/gtest/gtest.h
echo "exit code $rc; GoogleTest built from source; tmux named"

step "3. make test, as root"
cd /tmp/root
make test >/tmp/root.log 2>&1 || { grep -v '^\(gmake\|make\)\[' /tmp/root.log | tail -40; exit 1; }
grep 'install-test-deps' /tmp/root.log
grep -E 'tests passed|tests failed' /tmp/root.log
command -v tmux && test -e /usr/include/gtest/gtest.h
step "all three as they should be"
CHROOT
INSIDE
rc=$?
rmdir "$top" 2>/dev/null || true
exit $rc
