#!/usr/bin/env bash
# Starts and stops the throwaway database servers of the tests: PostgreSQL
# and MariaDB on 127.0.0.1 at free ports, plus an SQLite file, all under one
# temporary folder, with the data sources in a generated odbc.ini.
#
#   servers.sh start STATE_DIR [postgres]
#                                writes STATE_DIR/{odbc.ini,odbcinst.ini,env};
#                                with "postgres", the first PostgreSQL only
#   servers.sh stop STATE_DIR    stops whatever start left running
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
which=${3:-all}
odbc_dir=/usr/lib/x86_64-linux-gnu/odbc
odbc32_dir=/usr/lib/i386-linux-gnu/odbc

as_user() {   # as_user USER COMMAND...: servers refuse to run as root
    local user=$1; shift
    if [ "$(id -u)" = 0 ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}

# free_port VAR: sets VAR to a port nobody listens on and that this start
# has not handed out yet (the four ports must differ; none listens before the
# servers start). Not a $(...): the list must outlive the call.
#
# Below the kernel's range of ephemeral ports: a port in it can be taken
# between this check and the server's bind by any outgoing connection or
# listener on port 0 of the machine (seen: MariaDB's "Address already in use"
# while other suites ran).
read -r ephemeral_low _ < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || ephemeral_low=32768
port_low=10000
[ "$ephemeral_low" -gt $((port_low + 1000)) ] || port_low=1024
taken_ports=" "
free_port() {
    local port
    for _ in $(seq 1 100); do
        port=$((port_low + RANDOM % (ephemeral_low - port_low)))
        case "$taken_ports" in *" $port "*) continue ;; esac
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            taken_ports="$taken_ports$port "
            printf -v "$1" '%s' "$port"
            return 0
        fi
    done
    echo "no free port found" >&2
    return 1
}

# 20 characters: the tool takes at most 23.
secret() { head -c 10 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

stop() {
    [ -f "$state/env" ] || return 0
    # shellcheck disable=SC1091
    . "$state/env"
    if [ -n "${PG_DATA:-}" ] && [ -f "$PG_DATA/postmaster.pid" ]; then
        as_user "$PG_OWNER" "$PG_BIN/pg_ctl" -D "$PG_DATA" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    if [ -n "${PG_LATE_DATA:-}" ] && [ -f "$PG_LATE_DATA/postmaster.pid" ]; then
        as_user "$PG_OWNER" "$PG_BIN/pg_ctl" -D "$PG_LATE_DATA" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    if [ -n "${MY_PIDFILE:-}" ] && [ -f "$MY_PIDFILE" ]; then
        local pid
        pid=$(cat "$MY_PIDFILE")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    fi
    [ -n "${TEST_ROOT:-}" ] && rm -rf "$TEST_ROOT"
    rm -f "$state/env"
    # The database tests end before this stop: what a killed one left goes too.
    bash "$(dirname "${BASH_SOURCE[0]}")/../support/leftovers.sh"
}

# A start that fails shows every server's log on standard error, because the
# fixture's stop removes the folder that holds them right after.
show_logs() {
    local log
    [ -n "${root:-}" ] || return 0
    echo "servers.sh: the start failed; the servers' logs follow" >&2
    while IFS= read -r log; do
        echo "== $log" >&2
        tail -n 50 "$log" >&2
    done < <(find "$root" -name '*.log' -type f 2>/dev/null | sort)
}

# account_exists USER PACKAGE: a server's account is made by its package; a
# machine without the package has none, and that is the fault to name.
account_exists() {
    getent passwd "$1" >/dev/null && return 0
    echo "servers.sh: the account $1 does not exist: is $2 installed? \`bash scripts/deps.sh all\`" >&2
    return 1
}

# reachable_by USER...: every database user must reach the test root (the
# servers run as them and keep their data, sockets and temporary files
# there); a TMPDIR that one of them cannot search is named, with the fix.
reachable_by() {
    local user
    for user in "$@"; do
        if ! as_user "$user" test -x "$root"; then
            echo "servers.sh: the database user \"$user\" cannot reach $root:" \
                "TMPDIR=${TMPDIR:-/tmp} (or a folder above it) is not searchable by it." >&2
            echo "servers.sh: run the tests with TMPDIR set to a folder every user may search," \
                "e.g. TMPDIR=/tmp ctest ..., or allow it: chmod o+x ${TMPDIR:-/tmp}" >&2
            rm -rf "$root"
            root=
            return 1
        fi
    done
}

start() {
    stop
    mkdir -p "$state"
    chmod 700 "$state"
    # Only the accounts of the servers this start runs: the demo's machine
    # has PostgreSQL's, and MariaDB's only once the tests' packages are in.
    local owner_pg=postgres owner_my=mysql
    if [ "$(id -u)" != 0 ]; then owner_pg=$(id -un); owner_my=$(id -un); fi
    local owners=("$owner_pg")
    account_exists "$owner_pg" PostgreSQL || return 1
    if [ "$which" = all ]; then
        account_exists "$owner_my" MariaDB || return 1
        owners+=("$owner_my")
    fi
    # Global, not local: the exit trap below reads it after start returns.
    root=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-db-XXXXXX")
    chmod 755 "$root"
    trap 'status=$?; [ "$status" = 0 ] || show_logs; exit "$status"' EXIT
    reachable_by "${owners[@]}" || return 1

    local pg_bin
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
    local pg_port my_port down_port late_port
    free_port pg_port; free_port my_port; free_port down_port; free_port late_port
    local pg_pass pg_noread_pass my_pass my_noread_pass
    pg_pass=$(secret); pg_noread_pass=$(secret); my_pass=$(secret); my_noread_pass=$(secret)

    umask 077
    cat > "$state/env" <<ENV
TEST_ROOT=$root
PG_BIN=$pg_bin
PG_OWNER=$owner_pg
PG_DATA=$root/pg
PG_SOCKET=$root/pgsock
PG_PORT=$pg_port
PG_USER=qxuser
PG_PASSWORD=$pg_pass
PG_NOREAD_USER=qxnoread
PG_NOREAD_PASSWORD=$pg_noread_pass
MY_PIDFILE=$root/mariadb/mariadbd.pid
MY_SOCKET=$root/mariadb-run/mariadb.sock
MY_PORT=$my_port
MY_USER=qxuser
MY_PASSWORD=$my_pass
MY_NOREAD_USER=qxnoread
MY_NOREAD_PASSWORD=$my_noread_pass
DOWN_PORT=$down_port
PG_LATE_DATA=$root/pglate
PG_LATE_PORT=$late_port
ENV
    umask 022

    # PostgreSQL: trust on its private socket for the set-up, passwords
    # (scram-sha-256) on 127.0.0.1 for the tool.
    mkdir -p "$root/pg" "$root/pgsock"
    chown "$owner_pg" "$root/pg" "$root/pgsock"
    as_user "$owner_pg" "$pg_bin/initdb" -D "$root/pg" -U postgres --auth-local=trust \
        --auth-host=scram-sha-256 >"$root/pg-initdb.log" 2>&1
    as_user "$owner_pg" "$pg_bin/pg_ctl" -D "$root/pg" -l "$root/pg/server.log" -w -t 60 \
        -o "-p $pg_port -k $root/pgsock -c listen_addresses=127.0.0.1" start >/dev/null \
        || return 1
    "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$root/pgsock" -p "$pg_port" -U postgres -d postgres >/dev/null <<SQL
CREATE ROLE qxuser LOGIN PASSWORD '$pg_pass';
CREATE ROLE qxnoread LOGIN PASSWORD '$pg_noread_pass';
CREATE DATABASE qxdb;
CREATE DATABASE qxempty;
\connect qxdb
CREATE SCHEMA qxsystem;
CREATE TABLE qxsystem.qxs112mnd (mandant integer PRIMARY KEY, name text);
INSERT INTO qxsystem.qxs112mnd VALUES (1, 'eins'), (2, 'zwei'), (3, 'drei');
GRANT USAGE ON SCHEMA qxsystem TO qxuser;
GRANT SELECT ON qxsystem.qxs112mnd TO qxuser;
\connect qxempty
CREATE SCHEMA qxsystem;
CREATE TABLE qxsystem.qxs112mnd (mandant integer PRIMARY KEY, name text);
GRANT USAGE ON SCHEMA qxsystem TO qxuser;
GRANT SELECT ON qxsystem.qxs112mnd TO qxuser;
-- Empty tables of their own for the tests that lock them or stop the
-- backend that counts them, so that no other test waits for them.
CREATE DATABASE qxlock TEMPLATE qxempty;
CREATE DATABASE qxstop TEMPLATE qxempty;
-- Five billion clients without five billion rows: in this database only,
-- qxuser's search path finds qxsystem.count(*) before pg_catalog's.
CREATE DATABASE qxbig TEMPLATE qxempty;
-- pingbase-probe's tests lock this one's table, apart from the others'.
CREATE DATABASE qxprobelock TEMPLATE qxempty;
-- The Windows tests stop the backend of a count in these, one per build.
CREATE DATABASE qxwinstop64 TEMPLATE qxempty;
CREATE DATABASE qxwinstop32 TEMPLATE qxempty;
ALTER ROLE qxuser IN DATABASE qxbig SET search_path = qxsystem, pg_catalog;
\connect qxbig
CREATE FUNCTION qxsystem.keep(bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS 'SELECT \$1';
CREATE AGGREGATE qxsystem.count(*) (SFUNC = qxsystem.keep, STYPE = bigint, INITCOND = '5000000000');
SQL

    # The demo needs only the first PostgreSQL; the tests need them all.
    if [ "$which" = all ]; then
        # A second PostgreSQL, left stopped: the tests of pingbase-probe --wait
        # start it while the probe is waiting (pg_ctl start, see PG_LATE_*), and
        # its stop above ends it. The same user, password and client table.
        mkdir -p "$root/pglate"
        chown "$owner_pg" "$root/pglate"
        as_user "$owner_pg" "$pg_bin/initdb" -D "$root/pglate" -U postgres --auth-local=trust \
            --auth-host=scram-sha-256 >"$root/pglate-initdb.log" 2>&1
        cat >> "$root/pglate/postgresql.conf" <<CONF
port = $late_port
listen_addresses = '127.0.0.1'
unix_socket_directories = '$root/pgsock'
CONF
        as_user "$owner_pg" "$pg_bin/pg_ctl" -D "$root/pglate" -l "$root/pglate/server.log" -w -t 60 start >/dev/null \
            || return 1
        "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$root/pgsock" -p "$late_port" -U postgres -d postgres >/dev/null <<SQL
CREATE ROLE qxuser LOGIN PASSWORD '$pg_pass';
CREATE DATABASE qxdb;
\connect qxdb
CREATE SCHEMA qxsystem;
CREATE TABLE qxsystem.qxs112mnd (mandant integer PRIMARY KEY, name text);
INSERT INTO qxsystem.qxs112mnd VALUES (1, 'eins'), (2, 'zwei'), (3, 'drei');
GRANT USAGE ON SCHEMA qxsystem TO qxuser;
GRANT SELECT ON qxsystem.qxs112mnd TO qxuser;
SQL
        as_user "$owner_pg" "$pg_bin/pg_ctl" -D "$root/pglate" -m fast -w stop >/dev/null

        # MariaDB: a private data folder, socket, port and temporary folder. The
        # temporary folder must be its own: a starting server (the install's
        # bootstrap too) deletes every "#sql*" file in its temporary folder, so
        # servers sharing /tmp delete each other's temporary tables, and a
        # concurrent install then fails on "Unknown table 'mysql.tmp_user_sys'".
        mkdir -p "$root/mariadb" "$root/mariadb-run" "$root/mariadb-tmp"
        chown "$owner_my" "$root/mariadb" "$root/mariadb-run" "$root/mariadb-tmp"
        local my_user_opt=()
        [ "$(id -u)" = 0 ] && my_user_opt=(--user=mysql)
        mariadb-install-db --no-defaults --datadir="$root/mariadb" --tmpdir="$root/mariadb-tmp" "${my_user_opt[@]}" \
            --auth-root-authentication-method=normal --skip-test-db >"$root/mariadb-install.log" 2>&1
        mariadbd --no-defaults --datadir="$root/mariadb" --tmpdir="$root/mariadb-tmp" "${my_user_opt[@]}" --socket="$root/mariadb-run/mariadb.sock" \
            --port="$my_port" --bind-address=127.0.0.1 --skip-name-resolve \
            --pid-file="$root/mariadb/mariadbd.pid" --log-error="$root/mariadb-run/mariadb.log" </dev/null >/dev/null 2>&1 &
        local my_pid=$!
        for _ in $(seq 1 300); do
            mariadb-admin --no-defaults --socket="$root/mariadb-run/mariadb.sock" -uroot ping >/dev/null 2>&1 && break
            kill -0 "$my_pid" 2>/dev/null || return 1
            sleep 0.1
        done
        mariadb --no-defaults --socket="$root/mariadb-run/mariadb.sock" -uroot <<SQL
CREATE DATABASE QXSYSTEM;
CREATE TABLE QXSYSTEM.QXS112MND (MANDANT INT PRIMARY KEY, NAME VARCHAR(40));
INSERT INTO QXSYSTEM.QXS112MND VALUES (1, 'eins'), (2, 'zwei'), (3, 'drei');
CREATE USER 'qxuser'@'%' IDENTIFIED BY '$my_pass';
GRANT SELECT ON QXSYSTEM.* TO 'qxuser'@'%';
CREATE USER 'qxnoread'@'%' IDENTIFIED BY '$my_noread_pass';
GRANT USAGE ON *.* TO 'qxnoread'@'%';
SQL
    fi

    cat > "$state/odbc.ini" <<INI
[pg_ok]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$pg_port
Database=qxdb

[pg_empty]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$pg_port
Database=qxempty

[pg_lock]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$pg_port
Database=qxlock

[pg_stop]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$pg_port
Database=qxstop

[pg_big]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$pg_port
Database=qxbig

[pg_probelock]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$pg_port
Database=qxprobelock

[pg_winstop64]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$pg_port
Database=qxwinstop64

[pg_winstop32]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$pg_port
Database=qxwinstop32

[pg_down]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$down_port
Database=qxdb
INI
    if [ "$which" = all ]; then
        cat >> "$state/odbc.ini" <<INI

[pg_late]
Driver=pingbase-postgresql
Servername=127.0.0.1
Port=$late_port
Database=qxdb

[my_ok]
Driver=$odbc_dir/libmaodbc.so
Server=127.0.0.1
Port=$my_port

[my_down]
Driver=$odbc_dir/libmaodbc.so
Server=127.0.0.1
Port=$down_port

[lite_noschema]
Driver=$odbc_dir/libsqlite3odbc.so
Database=$root/noschema.sqlite
INI
    fi
    # One driver for both widths: the i386 driver manager (wine's 32-bit
    # programs) reads Driver=, the amd64 one Driver64= first.
    cat > "$state/odbcinst.ini" <<INI
[pingbase-postgresql]
Driver=$odbc32_dir/psqlodbcw.so
Driver64=$odbc_dir/psqlodbcw.so
INI
}

case "$which" in all | postgres) ;; *) echo "$0: start what? all or postgres, not $which" >&2; exit 2 ;; esac
case "$action" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start STATE_DIR [postgres] | stop STATE_DIR" >&2; exit 2 ;;
esac
