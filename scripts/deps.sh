#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# As root it runs apt-get; otherwise it prints the one line to run and fails
# when anything is missing.
set -euo pipefail

packages=(cmake g++ make libgtest-dev libcli11-dev nlohmann-json3-dev unixodbc unixodbc-dev odbc-postgresql postgresql
          mariadb-server mariadb-client odbc-mariadb libsqliteodbc valgrind clang libclang-rt-dev hyperfine strace
          dpkg-dev lintian man-db unzip   # these four: building and checking the packages
          icinga2 prometheus prometheus-node-exporter zabbix-agent   # the consumers of pingbase-probe's formats
          systemd   # systemd-analyze and systemd-escape for the shipped units
          python3)   # the recipes' test reads their XML and TOML
# The demo: the build and one PostgreSQL with its ODBC driver.
demo_packages=(cmake g++ make libcli11-dev nlohmann-json3-dev unixodbc unixodbc-dev odbc-postgresql postgresql)
# The Windows cross-builds (64-bit and 32-bit) and wine, without their
# recommended extras. The 32-bit programs run in wine32 and reach the tests'
# PostgreSQL through the i386 driver manager and driver. Never the i386
# MariaDB driver: installing it removes the amd64 one.
lean_packages=(g++-mingw-w64-x86-64-posix wine wine64 binutils-mingw-w64-x86-64
               g++-mingw-w64-i686-posix binutils-mingw-w64-i686
               wine32:i386 libodbc2:i386 libodbcinst2:i386 odbc-postgresql:i386)

case "${1:-all}" in
    demo) packages=("${demo_packages[@]}"); lean_packages=() ;;
    native) lean_packages=() ;;
    all) ;;
    *) echo "usage: $0 [demo|native|all]" >&2; exit 2 ;;
esac

missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

# The i386 packages need the architecture known to dpkg before apt can
# name them.
need_i386=no
for p in "${lean_packages[@]}"; do
    case "$p" in *:i386) need_i386=yes ;; esac
done
i386_known=yes
if [ "$need_i386" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    i386_known=no
fi

need=$(missing "${packages[@]}")
need_lean=$(missing "${lean_packages[@]}")
[ -z "$need$need_lean" ] && [ "$i386_known" = yes ] && exit 0

if [ "$(id -u)" != 0 ]; then
    echo "Missing packages; run as root:" >&2
    [ "$i386_known" = yes ] || echo "  dpkg --add-architecture i386" >&2
    echo "  apt-get update && apt-get install -y $need && apt-get install -y --no-install-recommends $need_lean" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
[ "$i386_known" = yes ] || dpkg --add-architecture i386
apt-get update -q
# shellcheck disable=SC2086
[ -z "$need" ] || apt-get install -y -q $need
# shellcheck disable=SC2086
[ -z "$need_lean" ] || apt-get install -y -q --no-install-recommends $need_lean
