#!/bin/sh
# pingbase-probe as a PRTG SSH Script Advanced sensor: install it on this
# host into the folder PRTG looks in,
#   install -D -m 755 /usr/share/doc/pingbase/recipes/prtg/pingbase.sh /var/prtg/scriptsxml/pingbase.sh
# add an "SSH Script Advanced" sensor to the device, choose pingbase.sh as its
# script and give as its Parameters the settings file and the deadline, one
# settings file per sensor:
#   /etc/quendorix/Quendorix.ini -t 50
# -t 50 ends the check before the sensor's own timeout (60 seconds unless
# set otherwise); thresholds (-w, -c, --clients-warning, --clients-critical)
# become the channels' limits when the sensor creates them. The SSH user must
# be able to read the settings file.
exec /usr/bin/pingbase-probe --format prtg "$@"
