#!/usr/bin/env bash
# without_accounts.sh ACCOUNT[,ACCOUNT...] COMMAND...
# Runs COMMAND in a private mount namespace whose /etc/passwd and /etc/group
# lack the named accounts and their groups: a machine on which the packages
# that make them were never installed, without needing such a machine.
# Ends with COMMAND's status, or 77 (a test's skip) saying why where no
# such namespace can be made here.
set -euo pipefail

accounts=${1:?accounts}
shift
[ "$#" -gt 0 ] || { echo "usage: $0 ACCOUNT[,ACCOUNT...] COMMAND..." >&2; exit 2; }

skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not root: only root may bind files over /etc in a mount namespace"
command -v unshare >/dev/null || skip "unshare is not installed (util-linux)"
unshare -m true 2>/dev/null || skip "unshare -m fails here (no CAP_SYS_ADMIN, e.g. in a container)"

copies=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-accounts-XXXXXX")
trap 'rm -rf "$copies"' EXIT
pattern="^(${accounts//,/|}):"
grep -Ev "$pattern" /etc/passwd > "$copies/passwd"
grep -Ev "$pattern" /etc/group > "$copies/group"
chmod 644 "$copies/passwd" "$copies/group"

# unshare makes the namespace's mounts private: the binds never reach the
# machine's own /etc.
status=0
unshare -m bash -c 'mount --bind "$1/passwd" /etc/passwd && mount --bind "$1/group" /etc/group && shift && exec "$@"' \
    without_accounts "$copies" "$@" || status=$?
exit "$status"
