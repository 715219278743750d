#!/usr/bin/env bash
# servers.sh with a TMPDIR that the database users cannot search: the start
# fails at once, says what is wrong and names the fix, and leaves nothing.
# Only root starts the servers as other users; for anyone else the case
# cannot arise (skipped, status 77).
set -uo pipefail

script=${1:?path of servers.sh}
[ "$(id -u)" = 0 ] || { echo "not root: the servers run as this user"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-servers-test-XXXXXX")
trap 'bash "$script" stop "$work/state" >/dev/null 2>&1; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -m 700 "$work/private"

err=$(TMPDIR=$work/private bash "$script" start "$work/state" 2>&1 >/dev/null)
status=$?
fail() { echo "FAIL: $1"; echo "--- standard error:"; echo "$err"; exit 1; }
[ "$status" != 0 ] || fail "the start succeeded"
case "$err" in *"cannot reach $work/private/pingbase-db-"*) ;; *) fail "the folder is not named" ;; esac
case "$err" in *"TMPDIR=$work/private"*) ;; *) fail "TMPDIR is not named" ;; esac
case "$err" in *"TMPDIR=/tmp ctest"*"chmod o+x $work/private"*) ;; *) fail "the fix is not named" ;; esac
[ -z "$(ls -A "$work/private")" ] || fail "left behind: $(ls -A "$work/private")"
echo "ok"
