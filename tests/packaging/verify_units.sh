#!/usr/bin/env bash
# systemd-analyze verify on the template units as the build installs them
# (DESTDIR, prefix /usr), for an instance made from a settings file's path;
# any message fails it. Skipped (77) where systemd's tools are missing.
#   verify_units.sh BUILD-FOLDER
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null && command -v systemd-escape >/dev/null ||
    { echo "SKIP: no systemd-analyze or systemd-escape"; exit 77; }

root=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-units-XXXXXX")
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

units=$root/usr/lib/systemd/system
instance=$(systemd-escape --path /etc/quendorix/Quendorix.ini)
status=0
systemd-analyze verify --root="$root" --recursive-errors=no --man=no \
    "$units/pingbase-probe-textfile@$instance.service" "$units/pingbase-probe-textfile@$instance.timer" \
    >"$root/verify.log" 2>&1 || status=$?
cat "$root/verify.log"
[ "$status" = 0 ] || { echo "FAIL: systemd-analyze verify ended with $status"; exit 1; }
[ ! -s "$root/verify.log" ] || { echo "FAIL: systemd-analyze verify had something to say"; exit 1; }
echo "verified pingbase-probe-textfile@$instance.service and .timer"
