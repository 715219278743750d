#!/usr/bin/env bash
# servers.sh's start refusing before any server runs, and leaving nothing:
#   servers_test.sh SERVERS_SH [unreachable_tmpdir]
#       a TMPDIR that the database users cannot search: named, with the fix
#   servers_test.sh SERVERS_SH missing_account
#       a server's account that does not exist (its package is not
#       installed): named as missing, with the install command, never
#       blamed on TMPDIR
# Only root starts the servers as other users; for anyone else neither case
# can arise (skipped, status 77).
set -uo pipefail

script=${1:?path of servers.sh}
case_name=${2:-unreachable_tmpdir}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ "$(id -u)" = 0 ] || { echo "not root: the servers run as this user"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-servers-test-XXXXXX")
trap 'bash "$script" stop "$work/state" >/dev/null 2>&1; rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() { echo "FAIL: $1"; echo "--- standard error:"; echo "$err"; failures=$((failures + 1)); }

unreachable_tmpdir() {
    mkdir -m 700 "$work/private"
    err=$(TMPDIR=$work/private bash "$script" start "$work/state" 2>&1 >/dev/null)
    local status=$?
    [ "$status" != 0 ] || fail "the start succeeded"
    case "$err" in *"cannot reach $work/private/pingbase-db-"*) ;; *) fail "the folder is not named" ;; esac
    case "$err" in *"TMPDIR=$work/private"*) ;; *) fail "TMPDIR is not named" ;; esac
    case "$err" in *"TMPDIR=/tmp ctest"*"chmod o+x $work/private"*) ;; *) fail "the fix is not named" ;; esac
    [ -z "$(ls -A "$work/private")" ] || fail "left behind: $(ls -A "$work/private")"
}

# The accounts hidden, the servers started, the package named.
missing_account_cases=(
    # the full start needs MariaDB's account as well as PostgreSQL's
    "mysql     all      mysql    MariaDB"
    # the demo's start needs PostgreSQL's
    "postgres  postgres postgres PostgreSQL"
    # neither package: the first server's account is named
    "postgres,mysql all postgres PostgreSQL"
)

missing_account() {
    local row hidden which account package status
    for row in "${missing_account_cases[@]}"; do
        read -r hidden which account package <<<"$row"
        mkdir -p "$work/tmp"
        err=$(TMPDIR=$work/tmp bash "$here/without_accounts.sh" "$hidden" \
            bash "$script" start "$work/state" "$which" 2>&1 >/dev/null)
        status=$?
        [ "$status" != 77 ] || { echo "$err"; exit 77; }
        echo "-- without $hidden, start $which: $err"
        [ "$status" != 0 ] || fail "without $hidden, start $which succeeded"
        case "$err" in
            *"the account $account does not exist: is $package installed? \`bash scripts/deps.sh all\`"*) ;;
            *) fail "without $hidden, start $which: the account $account is not named as missing" ;;
        esac
        case "$err" in *TMPDIR* | *runuser*) fail "without $hidden, start $which: blamed on TMPDIR or runuser" ;; esac
        [ -z "$(ls -A "$work/tmp")" ] || fail "without $hidden, start $which: left behind: $(ls -A "$work/tmp")"
    done
}

case "$case_name" in
    unreachable_tmpdir | missing_account) "$case_name" ;;
    *) echo "$0: which case? unreachable_tmpdir or missing_account, not $case_name" >&2; exit 2 ;;
esac
[ "$failures" = 0 ] || exit 1
echo "ok"
