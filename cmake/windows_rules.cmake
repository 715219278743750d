# cmake -DIN=FILE -DOUT=FILE [-DRULES=NAME] -P windows_rules.cmake: the
# alert rules (or their promtool test, RULES naming the rule file it loads)
# in windows_exporter's names, derived from the node_exporter form so that
# the two cannot drift. windows_exporter names its textfile metrics
# windows_textfile_* and may give a file's path with backslashes.
file(READ ${IN} text)
if(DEFINED RULES)
  string(REGEX REPLACE "(rule_files:\n +- )[^\n]*pingbase(\\.windows)?\\.rules\\.yml" "\\1${RULES}" text "${text}")
else()
  # The header speaks of the Debian package's paths: replaced below.
  string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
endif()
string(REPLACE "node_textfile_" "windows_textfile_" text "${text}")
string(REPLACE "node_exporter" "windows_exporter" text "${text}")
# A path ends its folder's name with / or \ (a \ escaped once for RE2 and
# once for the PromQL string).
string(REPLACE "(.*/)?" "(.*[/\\\\\\\\])?" text "${text}")
string(REPLACE "[^/]" "[^/\\\\\\\\]" text "${text}")
if(text MATCHES "node_[a-z]")
  message(FATAL_ERROR "${IN} names a node_exporter metric that ${CMAKE_CURRENT_LIST_FILE} has no windows_exporter "
    "form for: ${CMAKE_MATCH_0}")
endif()
if(NOT DEFINED RULES)
  string(PREPEND text
"# Alerts on pingbase-probe's reports as windows_exporter's textfile collector
# serves them (made from the Linux package's rules at build time). Load it from
# prometheus.yml:
#   rule_files:
#     - pingbase.rules.yml
# The report files are those named pingbase*.prom in the collector's folder.
")
endif()
file(WRITE ${OUT} "${text}")
