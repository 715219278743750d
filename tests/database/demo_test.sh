#!/usr/bin/env bash
# The README's first command where only the demo's packages are installed:
# in a mount namespace without MariaDB's account (the demo never installs
# MariaDB), servers.sh's demo start and stop work, and the demo itself ends
# with its verdict. Prints how long the demo took.
#   demo_test.sh SOURCE_TREE DEMO_BUILD_DIR
# Skipped (status 77), saying why, where no such namespace can be made.
set -uo pipefail

tree=${1:?source tree}
demo_build=${2:?build folder of the demo}
servers="$tree/tests/database/servers.sh"
without_mysql=(bash "$tree/tests/database/without_accounts.sh" mysql)

work=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-demo-test-XXXXXX")
chmod 755 "$work"
mkdir -m 755 "$work/tmp"
# Whatever failed: the servers of this test's start and of the demo's
# session (its state lies under the demo's TMPDIR) are stopped.
cleanup() {
    local state
    for state in "$work/state" "$work"/tmp/pingbase-demo-*/servers; do
        [ -d "$state" ] && bash "$servers" stop "$state" >/dev/null 2>&1
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

"${without_mysql[@]}" true >"$work/skip" || { cat "$work/skip"; exit 77; }

failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

echo "== servers.sh start STATE postgres, without the mysql account"
if "${without_mysql[@]}" bash "$servers" start "$work/state" postgres; then
    # shellcheck disable=SC1091
    . "$work/state/env"
    "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT" || fail "PostgreSQL does not answer after the start"
    "${without_mysql[@]}" bash "$servers" stop "$work/state" || fail "the stop failed"
    [ ! -e "$TEST_ROOT" ] || fail "the stop left $TEST_ROOT"
    "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT" && fail "PostgreSQL still answers after the stop"
else
    fail "the start failed"
fi

echo "== bash scripts/demo.sh, without the mysql account"
started=$(date +%s%N)
status=0
out=$("${without_mysql[@]}" env TMPDIR="$work/tmp" PINGBASE_BUILD_DIR="$demo_build" \
    bash "$tree/scripts/demo.sh" 2>&1) || status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
echo "$out"
echo "the demo took $((elapsed_ms / 1000)).$(printf '%03d' $((elapsed_ms % 1000))) s (build folder $demo_build)"
[ "$status" = 0 ] || fail "the demo ended with status $status"
grep -qx 'Check DB - Connect OK (Mandant: 3)' <<<"$out" || fail "no verdict \"Check DB - Connect OK (Mandant: 3)\""
grep -qx '== exit status: 100' <<<"$out" || fail "no \"exit status: 100\""
leftovers=$(ls -A "$work/tmp")
[ -z "$leftovers" ] || fail "the demo left behind: $leftovers"

[ "$failures" = 0 ] || exit 1
echo "ok"
