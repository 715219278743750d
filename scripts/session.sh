# Sourced by the demo and the benchmark (from the project's root):
#   pingbase_session NAME TARGET...
# builds the targets, starts the test servers in a fresh work folder, and
# stops them and removes the folder when the calling script exits. Leaves
# $bin (the build folder, absolute), $work, $state, the servers' settings
# (PG_PORT, PG_USER, ...) and ODBCINI/ODBCSYSINI naming their data sources.
pingbase_session() {
    local name=$1
    shift
    local top
    top=$(pwd)
    local build=${PINGBASE_BUILD_DIR:-build}
    cmake -S . -B "$build" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
    bin=$(cd "$build" && pwd)

    work=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-$name-XXXXXX")
    state="$work/servers"
    # Absolute paths: the caller may change folders before it exits.
    trap "bash '$top/tests/database/servers.sh' stop '$state'; rm -rf '$work'" EXIT
    bash "$top/tests/database/servers.sh" start "$state"
    # shellcheck disable=SC1091
    . "$state/env"
    export ODBCINI="$state/odbc.ini" ODBCSYSINI="$state"
}
