#!/usr/bin/env bash
# The tool's main job end to end on a database it sets up itself: builds,
# starts a throwaway PostgreSQL (and the other test servers), writes the data
# source and a Quendorix.ini with encrypted values, runs
# "pingbase Quendorix.ini /D", shows its output and exit status, and stops
# the servers again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh native
. scripts/session.sh
pingbase_session demo pingbase pingbase-settings

umask 077
printf '%s\n' "$PG_PASSWORD" | "$bin/pingbase-settings" write --dsn pg_ok --login "$PG_USER" --output "$work/Quendorix.ini"
echo "== $work/Quendorix.ini"
cat "$work/Quendorix.ini"
echo "== pingbase Quendorix.ini /D"
status=0
(cd "$work" && "$bin/pingbase" Quendorix.ini /D) || status=$?
echo "== exit status: $status"
[ "$status" = 100 ]
