// The Monitoring Plugins interface: one line, "PINGBASE STATE - text |
// performance data", the state also as the exit status.
#include "report.h"

#include "numbers.h"
#include "printable.h"

#include <algorithm>

namespace {

// "label=VALUEs;WARN;CRIT;0": the thresholds as they were given.
std::string Perf(const std::string& label, const std::string& value, const Range& warning, const Range& critical)
{
    return label + "=" + value + ";" + warning.text + ";" + critical.text + ";0";
}

std::string PerformanceData(const ProbeOptions& options, const CheckResult& result)
{
    const Range none;
    std::string data;
    // A settings file that failed is no measurement of the database.
    if (result.stage != Stage::Settings || options.waitSeconds > 0)
        data = Perf("time", Seconds(CheckedSeconds(options, result)) + "s", options.timeWarning, options.timeCritical);
    if (result.connectRan)
        data += (data.empty() ? "" : " ") + Perf("connect", Seconds(result.connectSeconds) + "s", none, none);
    if (result.countRan)
        data += " " + Perf("count", Seconds(result.countSeconds) + "s", none, none);
    if (result.stage == Stage::None)
        data += " " + Perf("clients", std::to_string(result.clients), options.clientsWarning, options.clientsCritical);
    if (options.waitSeconds > 0)
        data += (data.empty() ? "" : " ") + Perf("attempts", std::to_string(result.attempts), none, none);
    return data;
}

std::string Text(const ProbeOptions& options, const CheckResult& result)
{
    std::string text;
    if (result.stage == Stage::None) {
        const std::string crossed = CrossedThresholds(options, result);
        text = (crossed.empty() ? "" : crossed + "; ") + std::to_string(result.clients)
               + (result.clients == 1 ? " client" : " clients") + ", data source " + result.dataSource + ", "
               + Seconds(result.totalSeconds) + " s";
    } else {
        text = FailureWords(result);
        if (result.fileUnreadable)
            text += ": " + Printable(options.settingsPath.c_str());
        if (result.timedOut)
            text += ": " + DeadlineWords(result);
        if (!result.sqlState.empty())
            text += " (SQLSTATE " + result.sqlState + ", native " + std::to_string(result.native) + ")";
        if (!result.message.empty())
            text += ": " + result.message;
        if (result.lookedUp)
            text += "; " + DescribeDataSource(result.lookup);
    }
    if (result.attempts > 1)
        text += ", after " + std::to_string(result.attempts) + " attempts in " + Seconds(result.waitedSeconds) + " s";
    // The bar starts the performance data; a text must not contain one.
    std::replace(text.begin(), text.end(), '|', '/');
    return text;
}

} // namespace

std::string PluginReport(const ProbeOptions& options, const CheckResult& result)
{
    const std::string data = PerformanceData(options, result);
    return std::string("PINGBASE ") + PluginStateName(StateOf(options, result)) + " - " + Text(options, result)
           + (data.empty() ? "" : " | " + data) + "\n";
}

std::string UsageReport(Format format, const std::string& problem)
{
    if (format == Format::Plugin)
        return "PINGBASE UNKNOWN - " + problem + "\n";
    return "";
}
