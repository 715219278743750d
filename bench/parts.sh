#!/usr/bin/env bash
# Where the instructions of one connect and count go: pingbase, pingbase-probe
# and the bare ODBC floor against the same throwaway PostgreSQL as
# bench/run.sh, each part counted in a run of its own under callgrind
# (--toggle-collect on the part's function, its callees included).
#   bench/parts.sh            the table
#   PINGBASE_LOGIN_TIMEOUT=30 PINGBASE_QUERY_TIMEOUT=30 bench/parts.sh
#                             the same with pingbase's deadlines armed
set -euo pipefail
cd "$(dirname "$0")/.."

command -v valgrind >/dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 1; }
. scripts/session.sh
pingbase_session parts pingbase pingbase-settings pingbase-probe bare_odbc
umask 077
printf '%s\n' "$PG_PASSWORD" > "$work/password"
printf '%s\n' "$PG_PASSWORD" | "$bin/pingbase-settings" write --dsn pg_ok --login "$PG_USER" > "$work/small.ini"
cd "$work"

# count PATTERN COMMAND...: the instructions inside the functions that match
# PATTERN (callgrind's wildcards * and ?; none: the whole run).
count() {
    local pattern=$1
    shift
    local toggle=()
    [ -n "$pattern" ] && toggle=("--toggle-collect=$pattern")
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file=callgrind.log "${toggle[@]}" "$@" > /dev/null || true
    awk '/Collected :/ { print $NF }' callgrind.log
}

# parts NAME COMMAND... < CASES: one line per case "LABEL|PATTERN" (a
# function's name as callgrind shows it, with wildcards; functions that call
# each other must not both match one pattern, or the inner one stops the
# count); prints the count of each, and the start-up (before main: loading
# and relocating the libraries, the initialisers).
parts() {
    local name=$1
    shift
    local total main end label pattern
    total=$(count "" "$@")
    main=$(count main "$@")
    end=$(count exit "$@")
    echo "$name"
    printf '  %-64s %12s\n' "whole run" "$total" \
        "start-up before main (whole run - main - exit)" "$((total - main - end))" \
        "main" "$main" "exit (the libraries' and the program's finalisers)" "$end"
    while IFS='|' read -r label pattern; do
        [ -z "$label" ] && continue
        printf '  %-64s %12s\n' "$label" "$(count "$pattern" "$@")"
    done
}

parts "bare ODBC floor" "$bin/bare_odbc" pg_ok "$PG_USER" password < /dev/null

parts pingbase "$bin/pingbase" small.ini <<'EOF'
static initialisers (the program's own and the runtime's it holds)|_GLOBAL__sub_I_*
process hygiene|SecureProcessStart()
arguments as UTF-8|Utf8Arguments::Utf8Arguments(int, char**)
presence test of the settings file|SettingsFileExists(char const*)
settings reads (three scans, each value decrypted)|ReadConnectSettings(char const*)
  of which Blowfish key schedules|BlowfishInit(*
connect (driver manager, driver, login)|SQLOpenConnection(*
count|SQLCountQxs112Mnd(*
close|SQLCloseConnection()
deadline armed|ArmDeadline(*
deadline disarmed|DisarmDeadline()
deadline's thread and pipe started|StartWatchdog(*
EOF

parts pingbase-probe "$bin/pingbase-probe" small.ini <<'EOF'
static initialisers (the program's own and the runtime's it holds)|_GLOBAL__sub_I_*
process hygiene|SecureProcessStart()
arguments as UTF-8|Utf8Arguments::Utf8Arguments(int, char**)
options, the report's formatting and output (Run)|(anonymous namespace)::Run(int, char**)
  of which the check (CheckUntilReady)|CheckUntilReady(*
  of which the reports formatted (the steps' last words and the report)|Report?abi:cxx11?(ProbeOptions const&, std::vector<*
  of which the report written|WriteReport(*
presence test of the settings file|SettingsFileExists(char const*)
settings reads (three scans, each value decrypted)|ReadConnectSettings(char const*)
  of which Blowfish key schedules|BlowfishInit(*
connect (driver manager, driver, login)|SQLOpenConnection(*
count|SQLCountQxs112Mnd(*
close|SQLCloseConnection()
diagnostics collection reset|SetDiagnosticsCollection(int)
deadline armed (with its last word)|ArmReportDeadline(*
deadline's thread and pipe started|StartWatchdog(*
standard output finished|FinishStandardOutput(*
EOF
