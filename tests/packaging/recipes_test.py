#!/usr/bin/env python3
"""The recipes of the Windows zip, each read as its consumer reads it (XML,
TOML, INI, an agent's UserParameter lines, Icinga 2's own check of its
configuration) and the command it holds run as that consumer would run it,
under wine, against the tests' PostgreSQL: the probe of the build under test
in a folder that stands for C:\\Quendorix, the folder the zip is unpacked in.
With "linux", the Debian package's forms of the same recipes, run natively.

  recipes_test.py RECIPES PROBE_EXE SETTINGS_TOOL TESTDB WINE_STATE
  recipes_test.py linux RECIPES PROBE SETTINGS_TOOL TESTDB

RECIPES is the build's recipes folder as the zip holds it (packaging/linux
for the package's), PROBE_EXE the Windows probe, SETTINGS_TOOL the Linux
pingbase-settings (to write the settings file), TESTDB the running servers'
folder, WINE_STATE the prefix's.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import tomllib
import xml.etree.ElementTree as ET

TASK = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"
# The keys of Telegraf's inputs.exec, with the plugin options every input
# takes and the parser's data_format, as Telegraf documents them.
TELEGRAF_EXEC_KEYS = {"commands", "command", "environment", "timeout", "data_format", "interval", "name_override",
                      "name_prefix", "name_suffix", "tags", "alias", "precision", "collection_jitter",
                      "collection_offset"}
# A performance datum as the nagios format of Telegraf (and the Monitoring
# Plugins) reads one: 'label'=value[UOM];[warn];[crit];[min];[max].
PERFDATA = re.compile(r"^[^=' ]+=-?[0-9.]+(s|%|B|KB|MB|TB|c)?(;[^; ]*){0,4}$")

failures = []
checked = set()   # the recipes read, each by its consumer's rules


def fail(recipe, what):
    failures.append(f"{recipe}: {what}")
    print(f"FAIL {recipe}: {what}", file=sys.stderr)


def linux_text(path):
    """A Linux recipe's text, with LF line ends only."""
    checked.add(os.path.basename(path))
    text = open(path).read()
    if "\r" in text or not text.endswith("\n"):
        fail(os.path.basename(path), "not every line ends in LF alone")
    return text


def windows_text(path):
    """A recipe's text, which must have CR LF line ends throughout."""
    checked.add(os.path.basename(os.path.dirname(path)) + "/" + os.path.basename(path))
    raw = open(path, "rb").read()
    if raw.startswith(b"\xff\xfe"):
        raw = raw[2:].decode("utf-16-le").encode("utf-8")
    text = raw.decode("utf-8")
    if re.search(r"(?<!\r)\n", text) or not text.endswith("\r\n"):
        fail(os.path.basename(path), "not every line ends in CR LF")
    return text.replace("\r\n", "\n")


def write_settings(settings_tool, testdb, path):
    """A settings file for the tests' pg_ok, written by pingbase-settings."""
    servers = dict(line.split("=", 1) for line in open(os.path.join(testdb, "env")).read().split("\n") if "=" in line)
    written = subprocess.run([settings_tool, "write", "--dsn", "pg_ok", "--login", servers["PG_USER"]],
                             input=servers["PG_PASSWORD"] + "\n", capture_output=True, text=True,
                             env=dict(os.environ, PINGBASE_KEY=""), check=True)
    with open(path, "w") as f:
        f.write(written.stdout)


class Native:
    """The build's probe where the package's recipes name /usr/bin/pingbase-probe,
    and a settings file where they name /etc/quendorix/Quendorix.ini."""

    def __init__(self, probe, settings_tool, testdb, work):
        self.work = work
        self.settings = os.path.join(work, "Quendorix.ini")
        self.probe = probe
        write_settings(settings_tool, testdb, self.settings)
        self.env = dict(os.environ, ODBCINI=os.path.join(testdb, "odbc.ini"), ODBCSYSINI=testdb, PINGBASE_KEY="")
        self.text = linux_text

    def mapped(self, text):
        return text.replace("/usr/bin/pingbase-probe", self.probe).replace("/etc/quendorix/Quendorix.ini",
                                                                          self.settings)

    def run(self, argv):
        return subprocess.run(argv, cwd=self.work, env=self.env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=120)


class Wine:
    """The build's probe under wine, in a folder that stands for C:\\Quendorix."""

    def __init__(self, probe, settings_tool, testdb, wine_state, work):
        self.work = work
        self.quendorix = os.path.join(work, "Quendorix")
        self.textfiles = os.path.join(work, "textfile_inputs")
        os.mkdir(self.quendorix)
        os.mkdir(self.textfiles)
        shutil.copy(probe, os.path.join(self.quendorix, "PINGBASE-PROBE.EXE"))
        write_settings(settings_tool, testdb, os.path.join(self.quendorix, "Quendorix.ini"))
        prefix = open(os.path.join(wine_state, "prefix")).read().strip()
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        LC_ALL="C.UTF-8", ODBCINI=os.path.join(testdb, "odbc.ini"), ODBCSYSINI=testdb,
                        PINGBASE_KEY="")
        self.text = windows_text

    @staticmethod
    def drive_z(path, slash="\\"):
        return "Z:" + path.replace("/", slash)

    def mapped(self, text):
        """The recipe's Windows paths as the test's folders on wine's Z: drive."""
        for windows, linux in ((r"C:\Program Files\windows_exporter\textfile_inputs", self.textfiles),
                               ("C:\\Quendorix", self.quendorix)):
            text = text.replace(windows, self.drive_z(linux))
        return text.replace("C:/Quendorix", self.drive_z(self.quendorix, "/"))

    def run(self, argv, folder=None):
        # wine's launcher now and then fails before the program starts on a
        # loaded machine; it says so in words no program of ours prints.
        for attempt in range(3):
            r = subprocess.run(["wine"] + argv, cwd=folder or self.work, env=self.env, capture_output=True,
                               text=True, stdin=subprocess.DEVNULL, timeout=120)
            if "Application could not be started" not in r.stderr:
                break
        return r

    def run_line(self, line, folder=None):
        """A command line as cmd runs it: the Zabbix agent's cmd /C "LINE",
        and near enough CreateProcess's own reading of these lines."""
        script = os.path.join(self.work, "line.cmd")
        with open(script, "w", newline="\r\n") as f:
            f.write("@" + line + "\n")
        return self.run(["cmd", "/c", self.drive_z(script)], folder)


def expect_plugin_ok(recipe, r):
    first = r.stdout.split("\n", 1)[0].rstrip("\r")
    if r.returncode != 0 or not first.startswith("PINGBASE OK - 3 clients, data source pg_ok, "):
        fail(recipe, f"status {r.returncode}, output {r.stdout!r} {r.stderr!r}")
    return first


def scheduled_task(recipes, wine):
    recipe = "windows_exporter/pingbase-textfile.xml"
    path = os.path.join(recipes, recipe)
    if not open(path, "rb").read().startswith(b"\xff\xfe<\x00?\x00x\x00m\x00l\x00"):
        fail(recipe, "not UTF-16 (little-endian, with its mark) as its declaration says")
    text = windows_text(path)
    if not text.startswith('<?xml version="1.0" encoding="UTF-16"?>'):
        fail(recipe, "no XML declaration of UTF-16")
    try:
        task = ET.fromstring(text.split("?>", 1)[1])
    except ET.ParseError as e:
        return fail(recipe, f"not well-formed: {e}")
    # The shape the Task Scheduler schema asks for: its namespace and
    # version, Actions with an Exec and its Command (the one element the
    # schema requires), and what the recipe promises: every minute, for
    # ever, as the local system account, started in the settings file's
    # folder, never twice at once, stopped when it hangs.
    if task.tag != TASK + "Task" or task.get("version") not in ("1.2", "1.3", "1.4"):
        fail(recipe, f"root {task.tag} version {task.get('version')}")
    known = {"RegistrationInfo", "Triggers", "Settings", "Data", "Principals", "Actions"}
    for child in task:
        if child.tag.removeprefix(TASK) not in known:
            fail(recipe, f"{child.tag} is no element of a task")

    def one(name):
        found = task.findall("/".join(TASK + part for part in name.split("/")))
        if len(found) != 1:
            fail(recipe, f"{name} {len(found)} times")
            return ""
        return (found[0].text or "").strip()

    trigger = task.find(f"{TASK}Triggers/{TASK}TimeTrigger")
    if trigger is None or [c.tag.removeprefix(TASK) for c in trigger] != ["Repetition", "StartBoundary", "Enabled"]:
        fail(recipe, "the time trigger's elements are not Repetition, StartBoundary, Enabled in the schema's order")
    expected = {
        "Triggers/TimeTrigger/Repetition/Interval": "PT1M",
        "Triggers/TimeTrigger/Repetition/StopAtDurationEnd": "false",
        "Triggers/TimeTrigger/Enabled": "true",
        "Principals/Principal/UserId": "S-1-5-18",
        "Settings/MultipleInstancesPolicy": "IgnoreNew",
        "Settings/Enabled": "true",
    }
    for name, value in expected.items():
        if one(name) != value:
            fail(recipe, f"{name} is not {value}")
    if task.find(f"{TASK}Triggers/{TASK}TimeTrigger/{TASK}Repetition/{TASK}Duration") is not None:
        fail(recipe, "the repetition ends")
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", one("Triggers/TimeTrigger/StartBoundary")):
        fail(recipe, "StartBoundary is no local date and time")
    if not re.fullmatch(r"PT\d+M", one("Settings/ExecutionTimeLimit")):
        fail(recipe, "no execution time limit in minutes")
    execs = task.findall(f"{TASK}Actions/{TASK}Exec")
    if len(execs) != 1 or [c.tag.removeprefix(TASK) for c in execs[0]] != ["Command", "Arguments", "WorkingDirectory"]:
        return fail(recipe, "the action is not one Exec of Command, Arguments, WorkingDirectory in that order")
    command, arguments, folder = (one("Actions/Exec/" + name) for name in ("Command", "Arguments", "WorkingDirectory"))
    timeout = re.search(r"-t (\d+)", arguments)
    if not timeout or int(timeout.group(1)) >= 60:
        fail(recipe, "no -t within the minute between two runs")

    # The task's action, as Task Scheduler starts it in its start folder.
    line = wine.mapped(f'"{command}" {arguments}')
    start = wine.mapped(folder)
    if start != Wine.drive_z(wine.quendorix):
        fail(recipe, f"the start folder {folder} is not the settings file's")
    r = wine.run_line(line, wine.quendorix)
    report = os.path.join(wine.textfiles, "pingbase.prom")
    if r.returncode != 0 or not os.path.exists(report):
        return fail(recipe, f"status {r.returncode}, {r.stdout!r} {r.stderr!r}, no {report}")
    metrics = open(report, "rb").read()
    if b"\r" in metrics or not re.search(rb"\npingbase_up\{[^}]*\} 1\n", metrics):
        fail(recipe, f"windows_exporter would not read pingbase_up 1 in {metrics!r}")
    if sorted(os.listdir(wine.textfiles)) != ["pingbase.prom"]:
        fail(recipe, f"left beside the report: {os.listdir(wine.textfiles)}")


def zabbix_agent(recipes, wine):
    recipe = "zabbix/pingbase-probe.conf"
    lines = {}
    for line in windows_text(os.path.join(recipes, recipe)).split("\n"):
        if line.startswith("UserParameter="):
            key, command = line.removeprefix("UserParameter=").split(",", 1)
            lines[key] = command
    if set(lines) != {"pingbase.discovery", "pingbase.check[*]"}:
        return fail(recipe, f"the keys are {sorted(lines)}")
    # The agent runs cmd /C "COMMAND" and takes standard output and error
    # together as the value, whatever the exit status.
    r = wine.run_line(wine.mapped(lines["pingbase.discovery"]))
    try:
        instances = json.loads(r.stdout + r.stderr)
    except json.JSONDecodeError:
        return fail(recipe, f"discovery gives {r.stdout!r} {r.stderr!r}")
    expected = [{"{#SETTINGS}": Wine.drive_z(wine.quendorix, "/") + "/Quendorix.ini"}]
    if instances != expected:
        return fail(recipe, f"discovery gives {instances}, not {expected}")
    settings = instances[0]["{#SETTINGS}"]
    # The parameter of the item prototype's key, as the agent takes it:
    # none of the characters it refuses in a parameter by default.
    if re.search(r"[\\'\"`*?\[\]{}~$!&;()<>|#@\n]", settings):
        fail(recipe, f"the agent refuses the key's parameter {settings}")
    r = wine.run_line(wine.mapped(lines["pingbase.check[*]"]).replace("$1", settings))
    try:
        report = json.loads(r.stdout + r.stderr)
    except json.JSONDecodeError:
        return fail(recipe, f"the check gives {r.stdout!r} {r.stderr!r}")
    if report.get("ok") is not True or report.get("clients") != 3:
        fail(recipe, f"the check gives {report}")
    timeout = re.search(r" -t (\d+)", lines["pingbase.check[*]"])
    if not timeout or int(timeout.group(1)) >= 3:
        fail(recipe, "the check's -t is not below the agent's default Timeout of 3 s")


def nsclient(recipes, wine):
    recipe = "nsclient/nsclient.ini"
    section, scripts, modules = None, {}, {}
    for line in windows_text(os.path.join(recipes, recipe)).split("\n"):
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            section = line
            continue
        key, value = (part.strip() for part in line.split("=", 1))
        if section == "[/settings/external scripts/scripts]":
            scripts[key] = value
        elif section == "[/modules]":
            modules[key] = value
    if modules.get("CheckExternalScripts") != "enabled" or list(scripts) != ["pingbase"]:
        return fail(recipe, f"modules {modules}, scripts {scripts}")
    expect_plugin_ok(recipe, wine.run_line(wine.mapped(scripts["pingbase"])))


def telegraf(recipes, wine, recipe="telegraf/pingbase.conf"):
    try:
        config = tomllib.loads(wine.text(os.path.join(recipes, recipe)))
    except tomllib.TOMLDecodeError as e:
        return fail(recipe, f"not TOML: {e}")
    inputs = config.get("inputs", {}).get("exec", [])
    if set(config) != {"inputs"} or len(inputs) != 1:
        return fail(recipe, f"not one [[inputs.exec]]: {config}")
    exec_input = inputs[0]
    if set(exec_input) - TELEGRAF_EXEC_KEYS:
        fail(recipe, f"keys Telegraf does not know: {set(exec_input) - TELEGRAF_EXEC_KEYS}")
    if exec_input.get("data_format") != "nagios" or len(exec_input.get("commands", [])) != 1:
        return fail(recipe, f"not one command in the nagios format: {exec_input}")
    seconds = lambda text: int(re.fullmatch(r"(\d+)s", text).group(1))
    argv = shlex.split(exec_input["commands"][0])   # Telegraf splits a command as a POSIX shell would
    timeout = argv.index("-t") if "-t" in argv else -1
    if timeout < 0 or not float(argv[timeout + 1]) < seconds(exec_input["timeout"]) <= seconds(exec_input["interval"]):
        fail(recipe, "the probe's -t is not below the input's timeout, or that not within the interval")
    r = wine.run([wine.mapped(word) for word in argv])
    first = expect_plugin_ok(recipe, r)
    # Telegraf's nagios parser: the text before "|", then the data.
    for datum in first.split("|", 1)[1].split():
        if not PERFDATA.match(datum):
            fail(recipe, f"performance data {datum!r} that the nagios format does not read")


def icinga2(recipes, wine):
    recipe = "icinga2/pingbase-probe-windows.conf"
    ours = os.path.join(recipes, recipe)
    windows_text(os.path.join(recipes, "icinga2/pingbase-probe.conf"))   # its line ends
    state = os.path.join(wine.work, "icinga2")
    for folder in ("data", "log", "cache", "spool", "run"):
        os.makedirs(os.path.join(state, folder))
    # The master's configuration: both files of the folder and a service
    # that the agent runs.
    with open(os.path.join(state, "icinga2.conf"), "w") as f:
        f.write('include <itl>\n'
                f'include "{os.path.join(recipes, "icinga2/pingbase-probe.conf")}"\n'
                f'include "{ours}"\n'
                'object Host "win-db1" { check_command = "dummy" }\n'
                'object Service "quendorix-db" { host_name = "win-db1"; check_command = "pingbase-probe-windows"; '
                'vars.pingbase_settings = "C:\\\\Quendorix\\\\Quendorix.ini" }\n')
    user = "root" if os.getuid() == 0 else subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
    group = "root" if os.getuid() == 0 else subprocess.run(["id", "-gn"], capture_output=True, text=True).stdout.strip()
    checked = subprocess.run(["icinga2", "daemon", "-C", "-c", os.path.join(state, "icinga2.conf"),
                              f"-DDataDir={state}/data", f"-DLogDir={state}/log", f"-DCacheDir={state}/cache",
                              f"-DSpoolDir={state}/spool", f"-DInitRunDir={state}/run", f"-DRunAsUser={user}",
                              f"-DRunAsGroup={group}"], capture_output=True, text=True, cwd=state,
                             stdin=subprocess.DEVNULL, timeout=120)
    if checked.returncode != 0:
        return fail(recipe, f"icinga2 daemon -C refuses it: {checked.stdout}{checked.stderr}")
    command = re.findall(r'^\s*command = \[ "((?:[^"\\]|\\.)*)" \]$', windows_text(ours), re.M)
    if len(command) != 1:
        return fail(recipe, f"not one command: {command}")
    # The agent starts the command with the service's settings file.
    program = command[0].replace("\\\\", "\\")
    expect_plugin_ok(recipe, wine.run([wine.mapped(program), wine.mapped("C:\\Quendorix\\Quendorix.ini")]))


def batch_file(wine, recipes, recipe):
    """The recipe's batch file with its paths set to the test's, as an
    administrator sets them, and its comments."""
    text = windows_text(os.path.join(recipes, recipe))
    path = os.path.join(wine.work, os.path.basename(os.path.dirname(recipe)) + ".cmd")
    with open(path, "w", newline="\r\n") as f:
        f.write(wine.mapped(text))
    comments = "\n".join(line[4:] for line in text.split("\n") if line.startswith("rem "))
    return Wine.drive_z(path), comments


def checkmk(recipes, wine):
    recipe = "checkmk/pingbase.cmd"
    script, comments = batch_file(wine, recipes, recipe)
    # The agent's own timeout and cache, as the recipe gives them for
    # check_mk.user.yml, around the probe's -t.
    timeout = re.search(r"^\s+timeout: (\d+)$", comments, re.M)
    cache = re.search(r"^\s+cache_age: (\d+)$", comments, re.M)
    deadline = re.search(r" -t (\d+)", open(os.path.join(recipes, recipe)).read())
    if not (timeout and cache and deadline) or not int(deadline.group(1)) < int(timeout.group(1)) <= int(cache.group(1)):
        fail(recipe, "the probe's -t is not below the agent's timeout, or that not within the cache's age")
    r = wine.run(["cmd", "/c", script])
    lines = r.stdout.replace("\r\n", "\n").split("\n")
    # A local check's line: STATE "SERVICE NAME" METRICS DETAIL, a cached
    # one exiting 0.
    service = f'"pingbase {Wine.drive_z(wine.quendorix, "/")}/Quendorix.ini"'
    if r.returncode != 0 or lines[1:] != [""] or not re.fullmatch(
            re.escape("0 " + service) + r" time=[0-9.]+;;;0\|connect=[0-9.]+;;;0\|count=[0-9.]+;;;0\|clients=3;;;0 "
            r"3 clients, data source pg_ok, .*", lines[0]):
        fail(recipe, f"status {r.returncode}, output {r.stdout!r} {r.stderr!r}")


def prtg(recipes, wine):
    recipe = "prtg/pingbase.cmd"
    script, comments = batch_file(wine, recipes, recipe)
    parameters = re.search(r'^\s+("C:\\Quendorix\\Quendorix.ini" -t (\d+))$', comments, re.M)
    timeout = re.search(r"timeout \((\d+) seconds", comments)
    if not parameters or not timeout or not int(parameters.group(2)) < int(timeout.group(1)):
        return fail(recipe, "no Parameters with a -t below the sensor's timeout")
    # The sensor starts the batch file with its Parameters.
    r = wine.run_line(f'"{script}" {wine.mapped(parameters.group(1))}')
    try:
        document = json.loads(r.stdout)["prtg"]
        channels = {channel["channel"]: channel["value"] for channel in document["result"]}
    except (json.JSONDecodeError, KeyError, TypeError):
        return fail(recipe, f"no EXE/Script Advanced document: {r.stdout!r} {r.stderr!r}")
    if r.returncode != 0 or channels.get("State") != 0 or channels.get("Clients") != 3 or \
            not document.get("text", "").startswith("3 clients, data source pg_ok, "):
        fail(recipe, f"status {r.returncode}, document {document}")
    # The Parameters name the file that is checked: one that is not there
    # sets the sensor down.
    r = wine.run_line(f'"{script}" {wine.mapped(parameters.group(1).replace("Quendorix.ini", "absent.ini"))}')
    if "absent.ini" not in r.stdout or '"value":0,' in r.stdout.split('"State"', 1)[-1][:20]:
        fail(recipe, f"the sensor's Parameters do not reach the probe: {r.stdout!r}")


def linux_checkmk(recipes, native):
    recipe = "checkmk.sh"
    text = native.text(os.path.join(recipes, recipe))
    # The folder's name is the cache interval in seconds.
    folder = re.search(r"/usr/lib/check_mk_agent/local/(\d+)/pingbase$", text, re.M)
    deadline = re.search(r" -t (\d+)$", text, re.M)
    if not text.startswith("#!/bin/sh\n") or not folder or not deadline or \
            not int(deadline.group(1)) < int(folder.group(1)):
        fail(recipe, "no sh script for a cache folder whose interval is longer than its -t")
    r = native.run(["sh", "-c", native.mapped(text)])
    if r.returncode != 0 or not re.fullmatch(
            re.escape(f'0 "pingbase {native.settings}"') + r" time=\S+ 3 clients, data source pg_ok, [^\n]*\n", r.stdout):
        fail(recipe, f"status {r.returncode}, output {r.stdout!r} {r.stderr!r}")


def linux_prtg(recipes, native):
    recipe = "prtg.sh"
    text = native.text(os.path.join(recipes, recipe))
    parameters = re.search(r"^#\s+(/etc/quendorix/Quendorix.ini -t (\d+))$", text, re.M)
    timeout = re.search(r"timeout \((\d+) seconds", text)
    if not parameters or not timeout or not int(parameters.group(2)) < int(timeout.group(1)):
        return fail(recipe, "no Parameters with a -t below the sensor's timeout")
    # The sensor runs the script with its Parameters, split by words.
    r = native.run(["sh", "-c", native.mapped(text), "pingbase.sh"] + native.mapped(parameters.group(1)).split())
    try:
        channels = {channel["channel"]: channel["value"] for channel in json.loads(r.stdout)["prtg"]["result"]}
    except (json.JSONDecodeError, KeyError, TypeError):
        return fail(recipe, f"no SSH Script Advanced document: {r.stdout!r} {r.stderr!r}")
    if r.returncode != 0 or channels.get("State") != 0 or channels.get("Clients") != 3:
        fail(recipe, f"status {r.returncode}, channels {channels}")


def linux_nrpe(recipes, native):
    recipe = "nrpe.cfg"
    commands = re.findall(r"^command\[(\w+)\]=(.+)$", native.text(os.path.join(recipes, recipe)), re.M)
    if [name for name, _ in commands] != ["pingbase"]:
        return fail(recipe, f"the commands are {commands}")
    # NRPE runs the command line through sh.
    expect_plugin_ok(recipe, native.run(["sh", "-c", native.mapped(commands[0][1])]))


def main():
    with tempfile.TemporaryDirectory(prefix="pingbase-recipes-") as work:
        os.chmod(work, 0o755)
        if sys.argv[1] == "linux":
            recipes, probe, settings_tool, testdb = sys.argv[2:6]
            native = Native(probe, settings_tool, testdb, work)
            for recipe in (linux_checkmk, linux_prtg, linux_nrpe):
                recipe(recipes, native)
            telegraf(recipes, native, "telegraf.conf")
        else:
            recipes, probe, settings_tool, testdb, wine_state = sys.argv[1:6]
            wine = Wine(probe, settings_tool, testdb, wine_state, work)
            for recipe in (scheduled_task, zabbix_agent, nsclient, telegraf, icinga2, checkmk, prtg):
                recipe(recipes, wine)
    shipped = sorted(os.path.relpath(os.path.join(folder, name), recipes)
                     for folder, _, names in os.walk(recipes) for name in names)
    print("recipes:", " ".join(shipped))
    for recipe in sorted(set(shipped) - checked):
        fail(recipe, "shipped, and nothing here reads it")
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
