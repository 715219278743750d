#!/bin/sh
# pingbase-probe as a Checkmk local check. Install it into a folder of the
# agent's local checks whose name is the cache interval in seconds, so that a
# slow database never holds up the agent:
#   install -D -m 755 /usr/share/doc/pingbase/recipes/checkmk/pingbase /usr/lib/check_mk_agent/local/60/pingbase
# One line per settings file named (several may follow the first), each its
# own service "pingbase PATH"; the state is in the line, and the exit status
# is 0 whenever the line was written, as a cached local check must end. -t 20
# ends a check well within the minute. The agent runs as root.
exec /usr/bin/pingbase-probe /etc/quendorix/Quendorix.ini --format checkmk -t 20
