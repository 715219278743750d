// The report of a check in the format asked for, and the exit status that
// goes with it.
#ifndef PINGBASE_PROBE_REPORT_H
#define PINGBASE_PROBE_REPORT_H

#include "check.h"
#include "options.h"

#include <string>
#include <vector>

// The whole report, line feed included: of one settings file, or in the
// prometheus format of several. endsIn: seconds from now at which the check
// ends (a last word's deadline), for the report's time stamp.
std::string Report(const ProbeOptions& options, const std::vector<CheckResult>& results, double endsIn = 0);
// The exit status of one check; of several, the worst. checkmk and prtg
// always 0: their consumers read the state from the report, and Checkmk
// drops the report of a cached local check that exits otherwise.
int ExitStatus(const ProbeOptions& options, const CheckResult& result);
int ExitStatus(const ProbeOptions& options, const std::vector<CheckResult>& results);

// The state, the same in every format: the timeout state for a passed
// deadline, UNKNOWN for an unreadable settings file or a check that could
// not be made, CRITICAL for any other failure, else the worst of the
// thresholds.
PluginState StateOf(const ProbeOptions& options, const CheckResult& result);

// The thresholds of the state's level that the check crossed, in words
// ("3 clients outside 5:", "total 3.471 s outside ~:2"); "" for none.
std::string CrossedThresholds(const ProbeOptions& options, const CheckResult& result);

// What the failed step was doing: "settings", "connect" or "count".
const char* StepName(Step step);

// The time the check took as the thresholds see it: with --wait the whole
// wait, else the one attempt.
double CheckedSeconds(const ProbeOptions& options, const CheckResult& result);

// What failed, in words: "login failed on data source QXA".
std::string FailureWords(const CheckResult& result);

// For the tool's own deadline: what the step waited for ("no answer within
// 10.000 s", "the count waited 9.935 s: a lock?"); "" otherwise.
std::string DeadlineWords(const CheckResult& result);

// A figure of one check as the formats with performance data show it:
// "time" (with --wait the whole wait), "connect", "count", "clients",
// "attempts" (with --wait), each only where the check has it, and the
// thresholds on it (ranges not set where it has none).
struct Figure {
    const char* name;
    bool seconds;      // a time in seconds, else a whole number
    double value;
    Range warning;
    Range critical;
};
std::vector<Figure> Figures(const ProbeOptions& options, const CheckResult& result);
// Its value in the C locale: "0.017" for seconds, "3" for a number.
std::string FigureValue(const Figure& figure);

// The plugin line's text after "PINGBASE STATE - ": one line, no bar.
std::string PluginText(const ProbeOptions& options, const CheckResult& result);

std::string PluginReport(const ProbeOptions& options, const CheckResult& result);
// now: seconds since 1970 at the check's end, for checkedAt and
// pingbase_last_check_timestamp_seconds.
std::string JsonReport(const ProbeOptions& options, const CheckResult& result, double now = 0);
std::string PrometheusReport(const ProbeOptions& options, const std::vector<CheckResult>& results, double now);
std::string CheckmkReport(const ProbeOptions& options, const std::vector<CheckResult>& results);
std::string PrtgReport(const ProbeOptions& options, const CheckResult& result);
// prtg's document for a run that checked nothing: {"prtg":{"error":1,"text":...}}.
std::string PrtgErrorReport(const std::string& text);
// The files named, for Zabbix's low-level discovery; none of them checked.
std::string ZabbixDiscoveryReport(const std::vector<std::string>& settingsPaths);

// The report of bad usage (exit EXIT_BAD_USAGE / STATE_UNKNOWN) in the
// format asked for, for standard output: the plugin line, prtg's error
// document (both consumers read nothing else); "" in the other formats,
// whose callers get the reason on standard error only.
std::string UsageReport(Format format, const std::string& problem);

#endif
