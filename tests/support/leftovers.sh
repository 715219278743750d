#!/usr/bin/env bash
# Removes the folders that tests killed by CTest's timeout (SIGKILL, so no
# destructor ran) left in the temporary folder. A test's folder is named
# pingbase-test-PID-XXXXXX after its process; only folders of ours whose
# process is gone are removed, so a test still running keeps its own.
set -euo pipefail
shopt -s nullglob
for folder in "${TMPDIR:-/tmp}"/pingbase-test-*-*; do
    pid=${folder##*/pingbase-test-}
    pid=${pid%%-*}
    [[ $pid =~ ^[0-9]+$ ]] || continue
    [ -d "$folder" ] && [ ! -L "$folder" ] && [ -O "$folder" ] || continue
    # kill -0 fails for a process that is gone (and for one of another
    # user, which cannot be ours anyway: then the folder is not ours either).
    kill -0 "$pid" 2>/dev/null && continue
    rm -rf "$folder"
done
