#!/usr/bin/env bash
# A fresh, headless wine prefix for the tests of the Windows executables,
# under a temporary folder, and its removal.
#
#   wine.sh start STATE_DIR   writes STATE_DIR/prefix (the prefix's path)
#   wine.sh stop STATE_DIR    ends its wineserver and removes the prefix
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}

export WINEDEBUG=-all
# No Mono or Gecko installers at the first start: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

stop() {
    [ -f "$state/prefix" ] || return 0
    local prefix
    prefix=$(cat "$state/prefix")
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
    # wine leaves its server's socket folder (wine-XXXXXX/server-DEV-INODE,
    # named after the prefix) in the temporary folder after the server ends.
    if [ -f "$state/server" ]; then
        local server
        server=$(cat "$state/server")
        case "$server" in
            */wine-*/server-*) rm -rf "$server"; rmdir "$(dirname "$server")" 2>/dev/null || true ;;
        esac
    fi
    case "$prefix" in
        */pingbase-wine-*) rm -rf "$prefix" ;;
    esac
    rm -f "$state/prefix" "$state/server"
}

start() {
    stop
    mkdir -p "$state"
    local prefix
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-wine-XXXXXX")
    echo "$prefix" > "$state/prefix"
    # The first start creates the prefix; wait until wine has finished
    # writing it, so that no test sees its messages.
    WINEPREFIX=$prefix wineboot --init >/dev/null 2>&1
    WINEPREFIX=$prefix wineserver -w
    [ -f "$prefix/system.reg" ] || { echo "wine did not create $prefix" >&2; exit 1; }
    # One server for the whole run, so that no start pays for its own (stop
    # ends it); its output goes nowhere, so that no test waits on it.
    WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1
    # The first program starts wine's own services, which stay for the run:
    # started here, they hold no test's output open.
    WINEPREFIX=$prefix wine cmd /c exit </dev/null >/dev/null 2>&1
    # Where that server keeps its socket, for stop to remove.
    local dev inode id
    read -r dev inode < <(stat -c '%D %i' "$prefix")
    printf -v id '%x-%x' "0x$dev" "$inode"
    # A glob, not find: nothing else in the temporary folder is looked at (a
    # test's hung file system there would fail find).
    local server
    : > "$state/server"
    for server in "${TMPDIR:-/tmp}"/wine-*/"server-$id"; do
        if [ -d "$server" ]; then echo "$server" > "$state/server"; fi
    done
}

case "$action" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
