#!/usr/bin/env bash
# The tool's main job end to end on a database it sets up itself: builds,
# starts a throwaway PostgreSQL, writes the data
# source and a Quendorix.ini with encrypted values, runs
# "pingbase Quendorix.ini /D", shows its output and exit status, and stops
# the servers again.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what the demo uses: no test tools, no other servers, no Windows
# build, in a build folder of its own so that the tests' build keeps its
# options.
bash scripts/deps.sh demo
export PINGBASE_BUILD_DIR=${PINGBASE_BUILD_DIR:-build-demo}
export PINGBASE_SESSION_CMAKE_ARGS="-DPINGBASE_TESTS=OFF -DPINGBASE_WINDOWS=OFF"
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
