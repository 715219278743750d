#!/usr/bin/env bash
# Measures what pingbase's own work costs, against the same throwaway
# PostgreSQL as the tests:
#   1. pingbase and pingbase-probe vs a bare ODBC program doing only
#      connect/count/fetch/disconnect (the floor), and vs isql -b with the
#      same statement: every round runs each once, in the opposite order of
#      the round before; the ratios are of the medians of wall time and of
#      CPU time (user + system), and of the instructions of one run each
#      (callgrind), which the machine's load does not change; and the probe
#      on 3 and on 20 settings files in one prometheus run, per file (one
#      file is checked in the probe's own process; several each in a child
#      process of its own, which loads the driver again);
#   2. pingbase on a settings file of 100,000 entries (the wanted keys last,
#      pointing at a data source that does not exist, so that the run is the
#      scans of the file) vs one grep -c over the same file;
#   3. pingbase on the same entries with a zero byte, or a lone CR, in every
#      pair (each pair read by the byte-wise rules) vs the plain file of 2.
# Prints the ratios. bench/run.sh --smoke only checks that it all works.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=60 warmup=5 rounds=40
if [ "${1:-}" = --smoke ]; then runs=2 warmup=0 rounds=2; fi

command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 1; }
. scripts/session.sh
pingbase_session bench pingbase pingbase-settings pingbase-probe bare_odbc bench_measure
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
# Three and twenty installations in one prometheus run, as a host with several checks them.
cp "$work/small.ini" "$work/second.ini"; cp "$work/small.ini" "$work/third.ini"
twenty=(small.ini)
for i in $(seq 2 20); do cp "$work/small.ini" "$work/copy$i.ini"; twenty+=("copy$i.ini"); done

cd "$work"
# The connect and count, interleaved: a round runs each command once, every
# other round in the opposite order, so that a slow spell of the machine
# falls on all of them alike.
commands=(bare_odbc pingbase pingbase_probe pingbase_probe3 pingbase_probe20 isql)
run() {   # run FILE NAME: one measured run
    case "$2" in
        bare_odbc) "$bin/bench_measure" "$1" "$2" "$bin/bare_odbc" pg_ok "$PG_USER" password ;;
        pingbase) "$bin/bench_measure" "$1" "$2" "$bin/pingbase" small.ini ;;
        pingbase_probe) "$bin/bench_measure" "$1" "$2" "$bin/pingbase-probe" small.ini ;;
        pingbase_probe3) "$bin/bench_measure" "$1" "$2" "$bin/pingbase-probe" small.ini second.ini third.ini \
                             --format prometheus ;;
        pingbase_probe20) "$bin/bench_measure" "$1" "$2" "$bin/pingbase-probe" "${twenty[@]}" --format prometheus ;;
        isql) "$bin/bench_measure" "$1" "$2" isql -b pg_bench < count.sql ;;
    esac > /dev/null
}
for round in $(seq 1 $((warmup + rounds))); do
    file=connect.txt
    [ "$round" -le "$warmup" ] && file=warmup.txt
    if [ $((round % 2)) = 1 ]; then order=("${commands[@]}"); else order=(isql pingbase_probe20 pingbase_probe3 pingbase_probe pingbase bare_odbc); fi
    for name in "${order[@]}"; do run "$file" "$name"; done
done
# pingbase ends with 100, the others with 0.
awk '$5 != ($1 == "pingbase" ? 100 : 0) { print "failed run: " $0; bad = 1 } END { exit bad }' connect.txt >&2
# Instructions: deterministic, so one run each (valgrind's own count).
instructions() {   # instructions NAME COMMAND...
    local name=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="callgrind.$name.log" "$@" > /dev/null || true
    awk '/Collected :/ { print $NF }' "callgrind.$name.log"
}
i_floor=$(instructions bare_odbc "$bin/bare_odbc" pg_ok "$PG_USER" password)
i_pingbase=$(instructions pingbase "$bin/pingbase" small.ini)
i_probe=$(instructions pingbase_probe "$bin/pingbase-probe" small.ini)
[ -n "$i_floor" ] && [ -n "$i_pingbase" ] && [ -n "$i_probe" ] || { cat callgrind.*.log >&2; exit 1; }

# Without a shell: both take a few milliseconds, too little for hyperfine to
# subtract a shell's start reliably.
hyperfine --style basic --shell=none --ignore-failure --runs "$((runs * 2))" --warmup "$warmup" --export-csv scan.csv \
    -n pingbase_large "$bin/pingbase large.ini" \
    -n grep "grep -c PASS large.ini" \
    -n pingbase_zero "$bin/pingbase zero.ini" \
    -n pingbase_cr "$bin/pingbase cr.ini" \


# median FILE NAME COLUMN: the median of the wall time (2), the CPU time (3:
# user + system) or the page faults (6).
median() {
    awk -v name="$2" -v column="$3" '$1 == name { print (column == 3 ? $3 + $4 : $column) }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
mean() { awk -F, -v name="$2" '$1 == name { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.2f", a * 1000 }'; }
fw=$(median connect.txt bare_odbc 2) fc=$(median connect.txt bare_odbc 3)
pw=$(median connect.txt pingbase 2) pc=$(median connect.txt pingbase 3)
qw=$(median connect.txt pingbase_probe 2) qc=$(median connect.txt pingbase_probe 3)
# Per installation: a third of the three-file run, a twentieth of the twenty-file one.
tw=$(awk -v t="$(median connect.txt pingbase_probe3 2)" 'BEGIN { print t / 3 }')
tc=$(awk -v t="$(median connect.txt pingbase_probe3 3)" 'BEGIN { print t / 3 }')
ww=$(awk -v t="$(median connect.txt pingbase_probe20 2)" 'BEGIN { print t / 20 }')
wc=$(awk -v t="$(median connect.txt pingbase_probe20 3)" 'BEGIN { print t / 20 }')
iw=$(median connect.txt isql 2)
ff=$(median connect.txt bare_odbc 6) pf=$(median connect.txt pingbase 6) qf=$(median connect.txt pingbase_probe 6)
l=$(mean scan.csv pingbase_large); g=$(mean scan.csv grep)
z=$(mean scan.csv pingbase_zero); c=$(mean scan.csv pingbase_cr)
echo
echo "machine: $(nproc) cores, $(uname -m), $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (wall and CPU times are only comparable on a quiet machine; instructions always are)"
echo "connect and count, medians of $rounds interleaved rounds (instructions: one run each under callgrind):"
printf '  %-15s wall %8s ms   CPU %8s ms   instructions %12s   page faults %6s\n' \
    bare_odbc "$(ms "$fw")" "$(ms "$fc")" "$i_floor" "$ff" \
    pingbase "$(ms "$pw")" "$(ms "$pc")" "$i_pingbase" "$pf" \
    pingbase-probe "$(ms "$qw")" "$(ms "$qc")" "$i_probe" "$qf"
printf '  %-15s wall %8s ms\n' isql "$(ms "$iw")"
echo "against the bare ODBC floor (goal: instructions at most 1.01, CPU and wall at most 1.03):"
echo "  pingbase:       wall $(ratio "$pw" "$fw")   CPU $(ratio "$pc" "$fc")   instructions $(ratio "$i_pingbase" "$i_floor")"
echo "  pingbase-probe: wall $(ratio "$qw" "$fw")   CPU $(ratio "$qc" "$fc")   instructions $(ratio "$i_probe" "$i_floor")"
echo "  pingbase-probe, three files in one run, per file: wall $(ratio "$tw" "$fw")   CPU $(ratio "$tc" "$fc")"
echo "  pingbase-probe, twenty files in one run, per file: wall $(ratio "$ww" "$fw")   CPU $(ratio "$wc" "$fc")"
echo "pingbase / isql, wall:      $(ratio "$pw" "$iw")   (goal: at most 1.00)"
printf 'large file %.2f ms, grep %.2f ms\n' "$(ratio "$l" 0.001)" "$(ratio "$g" 0.001)"
echo "large file / one grep scan: $(ratio "$l" "$g")   (goal: at most 6)"
printf 'zero byte in every pair %.2f ms, lone CR in every pair %.2f ms\n' "$(ratio "$z" 0.001)" "$(ratio "$c" 0.001)"
echo "zero byte in every pair / plain file: $(ratio "$z" "$l")   (goal: at most 5)"
echo "lone CR in every pair / plain file:   $(ratio "$c" "$l")   (goal: at most 5)"
