#!/usr/bin/env bash
# valgrind_check.sh TREESCAN: memcheck finds no error and no leak in a
# treescan -lrg run over a tree holding every kind of object.
set -euo pipefail
treescan=$1

# Under qemu, memcheck's x86 core may not run at all; that skips this test, and
# nothing else.
. "$(dirname "$0")/../support/emulation.sh"
if runs_emulated "$treescan"; then
    trial=$(valgrind --quiet "$treescan" 2>&1 > /dev/null) || true
    if printf '%s' "$trial" | grep -q "the 'impossible' happened"; then
        echo "skipped: $treescan runs under qemu emulation here, and valgrind's x86 core aborts under it (\"the 'impossible' happened\"), so memcheck cannot check it"
        exit 77
    fi
fi
tree=$(mktemp -d /tmp/treescan-valgrind-XXXXXX)
trap 'chmod -R u+rwx "$tree"; rm -rf "$tree"' EXIT
chmod 755 "$tree"  # the run is unprivileged, so that the closed folder stays closed

mkdir -p "$tree/d/sub/deeper" "$tree/d/empty" "$tree/d/closed"
printf 'data' > "$tree/d/file"
printf 'x' > "$tree/d/sub/deeper/f|with|bars"
touch "$tree/d/.hidden" "$tree/d/sub/$(printf 'line\nbreak')"
ln -s sub "$tree/d/link-to-dir"
ln -s /nonexistent "$tree/d/dangling"
mkfifo "$tree/d/fifo"
chmod 0 "$tree/d/closed"
long=$(printf '%0250d' 0)
mkdir -p "$tree/d/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long"
(cd "$tree/d/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long" && touch "$long")

log=$tree/memcheck.log
touch "$log" && chmod 666 "$log"
status=0
as_nobody=()
[ "$(id -u)" -eq 0 ] && as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_nobody[@]}" valgrind --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --log-file="$log" "$treescan" -lrga "$tree/d" "$tree/missing" > "$tree/out" 2>&1 || status=$?
grep -q '^0|||||||||13|Permission denied||' "$tree/out" || grep -q 'closed: Permission denied' "$tree/out" || {
    echo "the run did not meet the closed folder" >&2; exit 1; }
cat "$log"
# The run itself fails (a missing operand and a closed folder); memcheck's
# own status is 99.
if [ "$status" -eq 99 ] || [ -s "$log" ]; then
    echo "valgrind reported errors (status $status)" >&2
    exit 1
fi
[ "$status" -eq 1 ] || { echo "unexpected status $status" >&2; exit 1; }
echo "memcheck: no errors, no leaks"
