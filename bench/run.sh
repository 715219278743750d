#!/usr/bin/env bash
# Measures what pingbase's own work costs, against the same throwaway
# PostgreSQL as the tests, alternating the commands in one hyperfine run:
#   1. pingbase and pingbase-probe vs a bare ODBC program doing only connect/count/fetch/
#      disconnect (the floor), and vs isql -b with the same statement;
#   2. pingbase on a settings file of 100,000 entries (the wanted keys last,
#      pointing at a data source that does not exist, so that the run is the
#      scans of the file) vs one grep -c over the same file;
#   3. pingbase on the same entries with a zero byte, or a lone CR, in every
#      pair (each pair read by the byte-wise rules) vs the plain file of 2.
# Prints the ratios. bench/run.sh --smoke only checks that it all works.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=60 warmup=5
if [ "${1:-}" = --smoke ]; then runs=2 warmup=0; fi

command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
. scripts/session.sh
pingbase_session bench pingbase pingbase-settings pingbase-probe bare_odbc
umask 077
# isql takes the credentials from its data source, not from the command line.
{ cat "$state/odbc.ini"; printf '\n[pg_bench]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\nServername=127.0.0.1\nPort=%s\nDatabase=qxdb\nUsername=%s\nPassword=%s\n' \
    "$PG_PORT" "$PG_USER" "$PG_PASSWORD"; } > "$work/odbc.ini"
export ODBCINI="$work/odbc.ini" ODBCSYSINI="$state"
printf '%s\n' "$PG_PASSWORD" > "$work/password"
printf '%s\n' "$PG_PASSWORD" | "$bin/pingbase-settings" write --dsn pg_ok --login "$PG_USER" > "$work/small.ini"
echo "SELECT COUNT(*) FROM QXSYSTEM.QXS112MND" > "$work/count.sql"

# 100,000 entries of other keys, then the three wanted ones.
awk 'BEGIN { for (i = 1; i <= 99997; i++) printf "[K%06d];DB;\n1;K%06d;0123456789ABCDEF\n", i, i }' > "$work/large.ini"
printf 'x\n' | "$bin/pingbase-settings" write --dsn no_such_dsn --login "$PG_USER" > "$work/wanted.ini"
cat "$work/wanted.ini" >> "$work/large.ini"
# The same entries, each heading with a zero byte or a lone CR after its
# section (which leaves the answers as they are), then the wanted ones.
awk 'BEGIN { for (i = 1; i <= 99997; i++) printf "[K%06d];DB;%c\n1;K%06d;0123456789ABCDEF\n", i, 0, i }' > "$work/zero.ini"
awk 'BEGIN { for (i = 1; i <= 99997; i++) printf "[K%06d];DB;\r \n1;K%06d;0123456789ABCDEF\n", i, i }' > "$work/cr.ini"
cat "$work/wanted.ini" >> "$work/zero.ini"
cat "$work/wanted.ini" >> "$work/cr.ini"
# pingbase ends with 100 on success.
status=0; "$bin/pingbase" "$work/small.ini" >/dev/null || status=$?
[ "$status" = 100 ] || { echo "pingbase failed on the bench database ($status)" >&2; exit 1; }
"$bin/pingbase-probe" "$work/small.ini" >/dev/null || { echo "pingbase-probe failed on the bench database" >&2; exit 1; }

cd "$work"
hyperfine --style basic --ignore-failure --runs "$runs" --warmup "$warmup" --export-csv connect.csv \
    -n pingbase "$bin/pingbase small.ini" \
    -n pingbase_probe "$bin/pingbase-probe small.ini" \
    -n bare_odbc "$bin/bare_odbc pg_ok $PG_USER password" \
    -n isql "isql -b pg_bench < count.sql" \

# Without a shell: both take a few milliseconds, too little for hyperfine to
# subtract a shell's start reliably.
hyperfine --style basic --shell=none --ignore-failure --runs "$((runs * 2))" --warmup "$warmup" --export-csv scan.csv \
    -n pingbase_large "$bin/pingbase large.ini" \
    -n grep "grep -c PASS large.ini" \
    -n pingbase_zero "$bin/pingbase zero.ini" \
    -n pingbase_cr "$bin/pingbase cr.ini" \


mean() { awk -F, -v name="$2" '$1 == name { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }
p=$(mean connect.csv pingbase); f=$(mean connect.csv bare_odbc); q=$(mean connect.csv pingbase_probe); i=$(mean connect.csv isql)
l=$(mean scan.csv pingbase_large); g=$(mean scan.csv grep)
z=$(mean scan.csv pingbase_zero); c=$(mean scan.csv pingbase_cr)
echo
echo "machine: $(nproc) cores, $(uname -m), $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
printf 'pingbase %.2f ms, bare ODBC %.2f ms, isql %.2f ms\n' "$(ratio "$p" 0.001)" "$(ratio "$f" 0.001)" "$(ratio "$i" 0.001)"
echo "pingbase / bare ODBC floor: $(ratio "$p" "$f")   (goal: at most 1.02)"
echo "pingbase / isql:            $(ratio "$p" "$i")   (goal: at most 1.00)"
printf 'pingbase-probe %.2f ms\n' "$(ratio "$q" 0.001)"
echo "probe / bare ODBC floor:    $(ratio "$q" "$f")   (goal: at most 1.02)"
printf 'large file %.2f ms, grep %.2f ms\n' "$(ratio "$l" 0.001)" "$(ratio "$g" 0.001)"
echo "large file / one grep scan: $(ratio "$l" "$g")   (goal: at most 6)"
printf 'zero byte in every pair %.2f ms, lone CR in every pair %.2f ms\n' "$(ratio "$z" 0.001)" "$(ratio "$c" 0.001)"
echo "zero byte in every pair / plain file: $(ratio "$z" "$l")   (goal: at most 5)"
echo "lone CR in every pair / plain file:   $(ratio "$c" "$l")   (goal: at most 5)"
