# Sourced by the demo and the benchmark (from the project's root):
#   pingbase_session NAME TARGET...
# builds the targets, starts the tests' first PostgreSQL (all that the demo
# and the benchmark use) in a fresh work folder, and stops it and removes
# the folder when the calling script exits. PINGBASE_BUILD_DIR names the
# build folder (build), PINGBASE_SESSION_CMAKE_ARGS its options. Leaves
# $bin (the build folder, absolute), $work, $state, the servers' settings
# (PG_PORT, PG_USER, ...) and ODBCINI/ODBCSYSINI naming their data sources.
pingbase_session() {
    local name=$1
    shift
    local top
    top=$(pwd)
    local build=${PINGBASE_BUILD_DIR:-build}
    # shellcheck disable=SC2086
    cmake -S . -B "$build" ${PINGBASE_SESSION_CMAKE_ARGS:-} >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
    bin=$(cd "$build" && pwd)

    work=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-$name-XXXXXX")
    state="$work/servers"
    # Absolute paths: the caller may change folders before it exits.
    trap "bash '$top/tests/database/servers.sh' stop '$state'; rm -rf '$work'" EXIT
    bash "$top/tests/database/servers.sh" start "$state" postgres
    # shellcheck disable=SC1091
    . "$state/env"
    export ODBCINI="$state/odbc.ini" ODBCSYSINI="$state"
}
