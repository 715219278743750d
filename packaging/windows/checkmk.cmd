@echo off
rem pingbase-probe as a Checkmk local check: copy this file into the
rem agent's folder of local checks, C:\ProgramData\checkmk\agent\local, and
rem set the paths below to yours. One line per settings file named (several
rem may follow the first), each its own service "pingbase PATH"; the state
rem is in the line, and the exit status is 0 whenever the line was written,
rem as a cached local check must end.
rem
rem Cached, so that a slow database never holds up the agent: the Windows
rem agent runs it asynchronously every 60 seconds with these lines in
rem C:\ProgramData\checkmk\agent\check_mk.user.yml (-t 20 ends a check well
rem before the timeout of 30 seconds given there):
rem   local:
rem     execution:
rem       - pattern: $CUSTOM_LOCAL_PATH$\pingbase.cmd
rem         async: yes
rem         cache_age: 60
rem         timeout: 30
rem The agent's service runs as the local system account, which sees only
rem system data sources.
"C:\Quendorix\PINGBASE-PROBE.EXE" "C:\Quendorix\Quendorix.ini" --format checkmk -t 20
