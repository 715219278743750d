@echo off
rem pingbase-probe as a PRTG EXE/Script Advanced sensor: copy this file into
rem the probe's folder of such sensors,
rem   C:\Program Files (x86)\PRTG Network Monitor\Custom Sensors\EXEXML
rem add an "EXE/Script Advanced" sensor to the device, choose pingbase.cmd as
rem its EXE/Script and give as its Parameters the settings file and the
rem deadline, one settings file per sensor:
rem   "C:\Quendorix\Quendorix.ini" -t 50
rem -t 50 ends the check before the sensor's own timeout (60 seconds unless
rem set otherwise); thresholds (-w, -c, --clients-warning, --clients-critical)
rem become the channels' limits when the sensor creates them. The document's
rem State channel sets the sensor down for a failed check. PRTG's probe
rem service runs as the local system account, which sees only system data
rem sources. The path below is where the zip was unpacked.
"C:\Quendorix\PINGBASE-PROBE.EXE" --format prtg %*
