#!/usr/bin/env bash
# The packages as users get them: builds them (scripts/package.sh); checks
# the Debian package with lintian, installs it with apt-get, runs the
# installed pingbase against the tests' PostgreSQL, finds the man pages,
# checks the files for pingbase-probe's consumers with their own tools and
# removes the package again; unpacks each zip (64-bit and 32-bit), verifies
# its checksum and runs its PINGBASE.EXE under wine against the same server.
# As root: it installs and removes the package pingbase on this machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
export DEBIAN_FRONTEND=noninteractive
# The tool's own settings come from the environment: none of the caller's.
unset PINGBASE_KEY PINGBASE_LOGIN_TIMEOUT PINGBASE_QUERY_TIMEOUT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

[ "$(id -u)" = 0 ] || fail "needs root: it installs and removes the package pingbase"
installed() { dpkg-query -W -f='${Status}' pingbase 2>/dev/null | grep -q "ok installed"; }
installed && fail "the package pingbase is installed already; this test would remove it"

timeout 1800 bash scripts/package.sh </dev/null
deb_build=${PINGBASE_DEB_BUILD_DIR:-build-deb}
win_build=${PINGBASE_WIN_BUILD_DIR:-build-win}
win32_build=${PINGBASE_WIN32_BUILD_DIR:-build-win32}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$deb_build/CMakeCache.txt")
deb=$deb_build/pingbase_${version}-1_amd64.deb
zips=("$win_build/pingbase-${version}-win64.zip" "$win32_build/pingbase-${version}-win32.zip")
[ -f "$deb" ] || fail "no $deb"
for zip in "${zips[@]}"; do
    [ -f "$zip" ] || fail "no $zip"
    [ -f "$zip.sha256" ] || fail "no $zip.sha256"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pingbase-packages-XXXXXX")
chmod 755 "$work"   # apt's download user reads the package from here
ours=no
cleanup() {
    if [ "$ours" = yes ] && installed; then
        timeout 300 apt-get remove -y -q pingbase </dev/null >/dev/null || dpkg --remove pingbase || true
    fi
    bash "$top/tests/windows/wine.sh" stop "$work/wine" || true
    bash "$top/tests/database/servers.sh" stop "$work/servers" || true
    rm -rf "$work"
}
trap cleanup EXIT

# The verdict of a count of 3, as the tests' PostgreSQL holds it.
stars=$(printf '%060d' 0 | tr 0 '*')
verdict=$(printf 'Check DB - Connect OK (Mandant: 3)\n%s\n' "$stars"; printf x)
verdict=${verdict%x}
expect_run() {   # expect_run STATUS TEXT COMMAND...: the command's status and standard output
    local want_status=$1 want_text=$2 status=0
    shift 2
    "$@" >"$work/out" </dev/null || status=$?
    [ "$status" = "$want_status" ] || { cat "$work/out" >&2; fail "$* ended with $status, not $want_status"; }
    local out
    out=$(cat "$work/out"; printf x)
    [ "${out%x}" = "$want_text" ] || { od -c "$work/out" >&2; fail "$* printed other text"; }
}

step "lintian $deb: no error, no warning that is not overridden"
lintian_status=0
timeout 600 lintian --display-info --fail-on error,warning "$deb" </dev/null >"$work/lintian" 2>&1 ||
    lintian_status=$?
cat "$work/lintian"
[ "$lintian_status" = 0 ] || fail "lintian ended with $lintian_status"
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian reports errors or warnings"; fi
dpkg-deb -f "$deb" Depends | grep -q 'libodbc' || fail "the package does not depend on the ODBC library"
# Loaded only when a data source is looked up, so no linked library asks for it.
dpkg-deb -f "$deb" Depends | grep -qw 'libodbcinst2' || fail "the package does not depend on the ODBC configuration library"

bash tests/database/servers.sh start "$work/servers"
# shellcheck disable=SC1091
. "$work/servers/env"
export ODBCINI="$work/servers/odbc.ini" ODBCSYSINI="$work/servers"

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$work/"
ours=yes
timeout 600 apt-get install -y -q "$work/$(basename "$deb")" </dev/null
installed || fail "apt-get did not install pingbase"
files=$(dpkg-query -L pingbase)
programs=$(grep '^/usr/bin/' <<<"$files")
for program in /usr/bin/pingbase /usr/bin/pingbase-settings /usr/bin/pingbase-probe; do
    grep -qx "$program" <<<"$programs" || fail "the package has no $program"
done

step "the installed programs against the tests' PostgreSQL"
mkdir "$work/run"
(umask 077 && printf '%s\n' "$PG_PASSWORD" |
    timeout 60 /usr/bin/pingbase-settings write --dsn pg_ok --login "$PG_USER" >"$work/run/Quendorix.ini")
(cd "$work/run" && expect_run 100 "$verdict" timeout 60 /usr/bin/pingbase Quendorix.ini)

step "man -w finds each program's page"
for program in $programs; do
    page=$(man -w "$(basename "$program")") || fail "man -w $(basename "$program") finds no page"
    [ "$page" = "/usr/share/man/man1/$(basename "$program").1.gz" ] || fail "man -w $program gives $page"
done

step "the files for pingbase-probe's consumers, as installed"
for shipped in /usr/share/pingbase/icinga2/pingbase-probe.conf /usr/share/pingbase/prometheus/pingbase.rules.yml \
               /usr/share/pingbase/zabbix/pingbase-probe.conf \
               /usr/lib/systemd/system/pingbase-probe-textfile@.service \
               /usr/lib/systemd/system/pingbase-probe-textfile@.timer; do
    grep -qx "$shipped" <<<"$files" || fail "the package has no $shipped"
done
# The README's monitoring part and the recipes' Linux forms, as documents.
for doc in monitoring.md.gz recipes/checkmk/pingbase recipes/prtg/pingbase.sh recipes/telegraf/pingbase.conf \
           recipes/nrpe/pingbase.cfg; do
    grep -qx "/usr/share/doc/pingbase/$doc" <<<"$files" || fail "the package has no /usr/share/doc/pingbase/$doc"
done
zcat /usr/share/doc/pingbase/monitoring.md.gz | head -1 | grep -qx '## pingbase-probe' ||
    fail "monitoring.md.gz is not the README's pingbase-probe section"
zcat /usr/share/doc/pingbase/monitoring.md.gz | grep -q '^### Zabbix$' || fail "monitoring.md.gz has no Zabbix part"
if zcat /usr/share/doc/pingbase/monitoring.md.gz | grep -q '^## Tests$'; then fail "monitoring.md.gz runs past its section"; fi
# Installed, not enabled: no instance is started or linked by the package.
if find /etc/systemd -name 'pingbase*' | grep .; then fail "the package enabled a unit"; fi
instance=$(systemd-escape --path /etc/quendorix/Quendorix.ini)
timeout 120 systemd-analyze verify --recursive-errors=no --man=yes \
    "/usr/lib/systemd/system/pingbase-probe-textfile@$instance.service" \
    "/usr/lib/systemd/system/pingbase-probe-textfile@$instance.timer" >"$work/verify" 2>&1 ||
    { cat "$work/verify" >&2; fail "systemd-analyze verify refuses the installed units"; }
[ ! -s "$work/verify" ] || { cat "$work/verify" >&2; fail "systemd-analyze verify warns on the installed units"; }
timeout 60 promtool check rules /usr/share/pingbase/prometheus/pingbase.rules.yml
# Icinga 2 takes the installed command by an include, and it names the installed program.
mkdir "$work/icinga2"
for folder in data log cache spool run; do mkdir "$work/icinga2/$folder"; done
printf '%s\n' 'include <itl>' 'include "/usr/share/pingbase/icinga2/pingbase-probe.conf"' \
    'object Host "db1" { check_command = "dummy" }' \
    'object Service "quendorix-db" { host_name = "db1"; check_command = "pingbase-probe"; vars.pingbase_settings = "/etc/quendorix/Quendorix.ini" }' \
    >"$work/icinga2/icinga2.conf"
(cd "$work/icinga2" && timeout 120 icinga2 daemon -C -c "$work/icinga2/icinga2.conf" -DDataDir="$work/icinga2/data" \
    -DLogDir="$work/icinga2/log" -DCacheDir="$work/icinga2/cache" -DSpoolDir="$work/icinga2/spool" \
    -DInitRunDir="$work/icinga2/run" -DRunAsUser=root -DRunAsGroup=root </dev/null >"$work/icinga2/check" 2>&1) ||
    { cat "$work/icinga2/check" >&2; fail "icinga2 refuses the installed CheckCommand"; }
command=$(sed -n 's/^[[:space:]]*command = \[ "\([^"]*\)" \]$/\1/p' /usr/share/pingbase/icinga2/pingbase-probe.conf)
grep -qx "$command" <<<"$programs" || fail "the CheckCommand runs $command, which the package does not install"

# The Zabbix agent's test mode runs the installed lines as they are: the
# discovery names the file of the line, the check reports on the tests' one.
mkdir "$work/zabbix"
printf '%s\n' LogType=console "PidFile=$work/zabbix/agentd.pid" "Include=/usr/share/pingbase/zabbix/pingbase-probe.conf" \
    >"$work/zabbix/zabbix_agentd.conf"
zabbix() { timeout 60 zabbix_agentd -c "$work/zabbix/zabbix_agentd.conf" -t "$1" </dev/null; }
zabbix pingbase.discovery | grep -qF '[t|[{"{#SETTINGS}":"/etc/quendorix/Quendorix.ini"}]]' ||
    fail "the installed discovery line gives: $(zabbix pingbase.discovery)"
check=$(zabbix "pingbase.check[$work/run/Quendorix.ini]")
grep -qF '[t|{"' <<<"$check" && grep -qF '"attempts":1,' <<<"$check" ||
    fail "the installed check line gives: $check"
grep -qF '"ok":true' <<<"$check" || fail "the installed check line is not ok"

step "apt-get remove pingbase"
timeout 300 apt-get remove -y -q pingbase </dev/null
installed && fail "pingbase is still installed"
ours=no
while read -r path; do
    [ -d "$path" ] || [ ! -e "$path" ] || fail "$path was left behind"
done <<<"$files"
if compgen -G '/usr/bin/pingbase*' >/dev/null; then fail "left in /usr/bin: $(echo /usr/bin/pingbase*)"; fi

bash tests/windows/wine.sh start "$work/wine"
for zip in "${zips[@]}"; do
    bits=${zip%.zip}
    bits=${bits##*-win}
    app=$work/app$bits
    step "$(basename "$zip"): checksum, contents, README.txt, PINGBASE.EXE under wine"
    mkdir -p "$work/download" "$app"
    cp "$zip" "$zip.sha256" "$work/download/"
    (cd "$work/download" && sha256sum -c "$(basename "$zip").sha256")
    unzip -q "$work/download/$(basename "$zip")" -d "$app"
    for exe in PINGBASE.EXE PINGBASE-SETTINGS.EXE PINGBASE-PROBE.EXE README.txt; do
        [ -f "$app/$exe" ] || fail "$exe is not at the top of the zip"
    done
    for recipe in windows_exporter/pingbase-textfile.xml zabbix/pingbase-probe.conf nsclient/nsclient.ini \
                  icinga2/pingbase-probe.conf icinga2/pingbase-probe-windows.conf checkmk/pingbase.cmd \
                  prtg/pingbase.cmd telegraf/pingbase.conf; do
        [ -f "$app/recipes/$recipe" ] || fail "the zip has no recipes/$recipe"
    done
    if grep -n -v $'\r$' "$app/README.txt"; then fail "README.txt has lines without CR LF"; fi
    # Which zip to take: each README names its own width and both zips.
    grep -q "^pingbase $version for Windows ($bits-bit)"$'\r$' "$app/README.txt" ||
        fail "README.txt of $(basename "$zip") does not name its width"
    # What Windows users trip over: the task's start folder, the mark of the web, the
    # checksum published beside the zip, the file's rights.
    for words in '"Start in' 'Unblock-File pingbase-' 'Get-FileHash pingbase-' 'certutil -hashfile pingbase-' \
                 "$(basename "$zip").sha256, published beside the zip" 'icacls Quendorix.ini'; do
        grep -qF "$words" "$app/README.txt" || fail "README.txt does not mention $words"
    done
    for other in win64 win32; do
        grep -q "pingbase-$version-$other.zip" "$app/README.txt" || fail "README.txt does not name the $other zip"
    done
    # The alert rules for windows_exporter: loadable, and in its names only.
    rules=$app/recipes/windows_exporter/pingbase.rules.yml
    promtool check rules "$rules" >/dev/null || fail "promtool refuses the zip's recipes/windows_exporter/pingbase.rules.yml"
    { grep -q windows_textfile_mtime_seconds "$rules" && ! grep -q node_ "$rules"; } ||
        fail "the zip's alert rules are not in windows_exporter's names"
    objdump_magic=$(x86_64-w64-mingw32-objdump -p "$app/PINGBASE.EXE" | sed -n 's/^Magic.*(\(PE32+*\))$/\1/p')
    [ "$objdump_magic" = "$([ "$bits" = 64 ] && echo PE32+ || echo PE32)" ] ||
        fail "PINGBASE.EXE of $(basename "$zip") is $objdump_magic"
    cp "$work/run/Quendorix.ini" "$app/"
    (cd "$app" && expect_run 100 "${verdict//$'\n'/$'\r\n'}" \
        env WINEPREFIX="$(cat "$work/wine/prefix")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        timeout 120 wine PINGBASE.EXE Quendorix.ini)
done

step "the packages: ok"
