#!/usr/bin/env bash
# Measures, by hand, the time from a killed database to a firing
# PingbaseDatabaseDown: the tests' PostgreSQL, the shipped unit's command
# line run on the shipped timer's schedule (its OnCalendar step, a fixed
# offset below its RandomizedDelaySec), node_exporter serving the textfile
# folder, and a real Prometheus with the shipped rules scraping and
# evaluating every SCRAPE (default 15s, as the prometheus package ships
# it). Each round waits until Prometheus sees the database up, kills the
# postmaster (SIGKILL) at a random moment of the timer's period, and times
# until the alert fires, and each part on the way: the report that says
# down (the timer's next run, 0 to 30 s), Prometheus seeing it (the scrape),
# the alert pending (the evaluation: both at offsets fixed for one host and
# one Prometheus) and firing (for:); then starts the database again.
#   bench/alert_delay.sh [ROUNDS]       (default 3; a round takes about 3 minutes)
# Give it a TMPDIR of its own: a test suite's clean-up ends the servers it
# finds in its TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
scrape=${SCRAPE:-15s}
for tool in prometheus prometheus-node-exporter systemd-escape curl jq; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

. scripts/session.sh
pingbase_session alert pingbase-settings pingbase-probe
top=$(pwd)
as_owner() { if [ "$(id -u)" = 0 ]; then runuser -u "$PG_OWNER" -- "$@"; else "$@"; fi; }

# The servers.sh way to a port nobody listens on.
read -r ephemeral_low _ </proc/sys/net/ipv4/ip_local_port_range
free_port() {
    local port
    while :; do
        port=$((10000 + RANDOM % (ephemeral_low - 10000)))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

umask 077
settings=$work/Quendorix.ini
printf '%s\n' "$PG_PASSWORD" | "$bin/pingbase-settings" write --dsn pg_ok --login "$PG_USER" --output "$settings"
textfiles=$work/textfiles
mkdir "$textfiles"

# The unit's ExecStart, expanded as systemd would for this settings file.
unit=packaging/systemd/pingbase-probe-textfile@.service
timer=packaging/systemd/pingbase-probe-textfile@.timer
command=$(sed -n 's/^ExecStart=//p' "$unit")
instance=$(systemd-escape --path "$settings")
command=${command//%f/$settings}
command=${command//%i/$instance}
command=${command//\/var\/lib\/prometheus\/node-exporter\//$textfiles/}
command=${command/#\/usr\/bin\/pingbase-probe/$bin/pingbase-probe}
period=$(sed -n 's|^OnCalendar=\*:\*:00/\([0-9]*\)$|\1|p' "$timer")
spread=$(sed -n 's/^RandomizedDelaySec=\([0-9]*\)$/\1/p' "$timer")
[ -n "$period" ] && [ -n "$spread" ] || { echo "cannot read the period of $timer" >&2; exit 1; }
offset=$((RANDOM % spread))
unit_umask=$(sed -n 's/^UMask=//p' "$unit")
echo "unit: $command"
echo "timer: every $period s at offset $offset s; Prometheus: scrape and evaluation every $scrape"

# The timer: a run at every elapse, none while the last one still runs.
(
    umask "$unit_umask"
    while :; do
        now=$(date +%s)
        next=$(( (now - offset) / period * period + period + offset ))
        sleep $((next - now))
        # shellcheck disable=SC2086
        $command >/dev/null 2>&1 || true
    done
) &
timer_pid=$!

exporter_port=$(free_port)
prometheus-node-exporter --web.listen-address=127.0.0.1:"$exporter_port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$textfiles" >"$work/exporter.log" 2>&1 &
exporter_pid=$!
prometheus_port=$(free_port)
cat >"$work/prometheus.yml" <<YML
global:
  scrape_interval: $scrape
  evaluation_interval: $scrape
rule_files:
  - $top/packaging/prometheus/pingbase.rules.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$exporter_port']
YML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address=127.0.0.1:"$prometheus_port" --log.level=warn >"$work/prometheus.log" 2>&1 &
prometheus_pid=$!
trap 'kill $timer_pid $exporter_pid $prometheus_pid 2>/dev/null; wait 2>/dev/null; bash "$top/tests/database/servers.sh" stop "$state"; rm -rf "$work"' EXIT

api() { curl -fsS "http://127.0.0.1:$prometheus_port/api/v1/$1" 2>/dev/null || true; }
up_seen() { [ "$(api 'query?query=pingbase_up' | jq -r '.data.result[0].value[1] // ""' 2>/dev/null)" = 1 ]; }
down_alert() { api alerts | jq -r '[.data.alerts[] | select(.labels.alertname == "PingbaseDatabaseDown")][0].state // ""'; }

delays=()
for round in $(seq 1 "$rounds"); do
    for _ in $(seq 1 480); do up_seen && [ -z "$(down_alert)" ] && break; sleep 0.5; done
    up_seen || {
        echo "Prometheus never saw the database up: $("$bin/pingbase-probe" "$settings")" >&2
        ls "$textfiles" >&2; api 'query?query=pingbase_up' >&2; tail -n 5 "$work/prometheus.log" "$work/exporter.log" >&2
        exit 1
    }
    sleep $((RANDOM % period)).$((RANDOM % 10))
    killed=$(date +%s.%N)
    kill -KILL "$(head -1 "$PG_DATA/postmaster.pid")"
    # The parts of the delay, each when first seen: the timer's next run
    # writes the report, a scrape brings it to Prometheus, an evaluation
    # makes the alert pending, and for: makes it fire.
    written='' seen='' pending=''
    while :; do
        now=$(date +%s.%N)
        if [ -z "$written" ] && grep -q '^pingbase_up{.*} 0$' "$textfiles"/*.prom 2>/dev/null; then written=$now; fi
        if [ -z "$seen" ] && [ "$(api 'query?query=pingbase_up' | jq -r '.data.result[0].value[1] // ""')" = 0 ]; then
            seen=$now
        fi
        state=$(down_alert)
        if [ -z "$pending" ] && [ -n "$state" ]; then pending=$now; fi
        [ "$state" != firing ] || break
        sleep 0.2
    done
    fired=$(date +%s.%N)
    delay=$(echo "$fired - $killed" | bc)
    delays+=("$delay")
    since() { [ -n "$1" ] && echo "$1 - $killed" | bc || echo nan; }
    printf 'round %d: killed; the report says down after %.1f s, Prometheus after %.1f s, pending after %.1f s;' \
        "$round" "$(since "$written")" "$(since "$seen")" "$(since "$pending")"
    printf ' PingbaseDatabaseDown firing after %.1f s\n' "$delay"
    # The orphaned backends notice the postmaster's end and leave; then a new one starts.
    for _ in $(seq 1 60); do
        as_owner "$PG_BIN/pg_ctl" -D "$PG_DATA" -l "$PG_DATA/server.log" -w -t 60 \
            -o "-p $PG_PORT -k $(dirname "$PG_DATA")/pgsock -c listen_addresses=127.0.0.1" start >/dev/null 2>&1 && break
        sleep 1
    done
done
printf '%s\n' "${delays[@]}" | sort -n |
    awk '{ d[NR] = $1 } END { printf "%d rounds: shortest %.1f s, median %.1f s, longest %.1f s\n", NR, d[1], d[int((NR + 1) / 2)], d[NR] }'
