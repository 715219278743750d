#!/bin/bash
# The settings file is opened once for the presence test and once for each
# of pingbase's lookups, whoever runs the check and however much it reports:
# explain and the probe's -vv take their lines from the check's own lookups.
# Run against the scripted driver manager, so that the connect and the count
# succeed without a server.
set -euo pipefail
pingbase=$1 settings=$2 probe=$3
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/Quendorix.ini
# Without SQLSERVER, so that NET8 is consulted too: four lookups.
printf 'tiger\n' | "$settings" write --dsn qx --login scott --output "$dir/written.ini"
sed -e 's/^\([^;]*;\)SQLSERVER;/\1NET8;/' "$dir/written.ini" > "$file"
grep -q ';NET8;' "$file" || { echo "the fixture has no NET8 entry"; exit 1; }

opens() {
    strace -f -qq -e trace=open,openat -o "$dir/trace" "$@" > "$dir/out" 2>&1 || true
    grep -c -F "\"$file\"" "$dir/trace" || true
}

fail=0
expect() {
    local what=$1 expected=$2 got=$3
    if [ "$got" != "$expected" ]; then
        echo "FAIL: $what opens the settings file $got times, expected $expected"
        cat "$dir/out"
        fail=1
    else
        echo "ok: $what: $got opens"
    fi
}

export FAKEODBC_SCRIPT="" PINGBASE_KEY=""
expect "pingbase" 5 "$(opens "$pingbase" "$file")"
expect "pingbase-settings explain" 5 "$(opens "$settings" explain "$file")"
expect "pingbase-settings explain --connect" 5 "$(opens "$settings" explain --connect "$file")"
expect "pingbase-probe -vv" 5 "$(opens "$probe" "$file" -vv)"
expect "pingbase-probe --format json" 5 "$(opens "$probe" "$file" --format json)"
exit $fail
