// The Monitoring Plugins interface: one line, "PINGBASE STATE - text |
// performance data", the state also as the exit status.
#include "report.h"

#include "numbers.h"
#include "printable.h"

#include <algorithm>

namespace {

// "label=VALUEs;WARN;CRIT;0" for each figure: the thresholds as they were
// given.
std::string PerformanceData(const ProbeOptions& options, const CheckResult& result)
{
    std::string data;
    for (const Figure& f : Figures(options, result))
        data += (data.empty() ? "" : " ") + std::string(f.name) + "=" + FigureValue(f) + (f.seconds ? "s" : "") + ";"
                + f.warning.text + ";" + f.critical.text + ";0";
    return data;
}

// With --show-user, which login it was: ", user qxuser".
std::string User(const ProbeOptions& options, const CheckResult& result)
{
    const bool read = result.step != Step::Settings;
    return options.showUser && read ? ", user " + result.user : "";
}

// A line of the long output: the driver's own tabs kept, every other
// character shown as on the first line, and no bar, which would start
// performance data.
std::string LongLine(const std::string& line)
{
    std::string shown;
    for (size_t at = 0;;) {
        const size_t tab = line.find('\t', at);
        shown += Printable(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at).c_str());
        if (tab == std::string::npos)
            break;
        shown += '\t';
        at = tab + 1;
    }
    std::replace(shown.begin(), shown.end(), '|', '/');
    return shown + "\n";
}

// -v: the account the check ran as, then every diagnostic record of the
// failed step, its lines as the driver broke them.
std::string LongOutput(const ProbeOptions& options, const CheckResult& result)
{
    std::string text;
    if (options.verbosity < 1)
        return text;
    if (!result.account.empty())
        text += LongLine("Account: " + result.account);
    for (const DiagnosticRecord& r : result.records) {
        text += LongLine(r.step + ": SQLSTATE " + r.sqlState + ", native " + std::to_string(r.native) + ":");
        for (size_t at = 0; at < r.text.size();) {
            const size_t end = r.text.find('\n', at);
            text += LongLine("  " + r.text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? r.text.size() : end + 1;
        }
    }
    if (options.verbosity >= 2 && !result.lookupLines.empty()) {
        text += "Lookups (empty section, client 0, as pingbase asks):\n";
        for (const std::string& line : result.lookupLines)
            text += LongLine(line);
    }
    return text;
}

} // namespace

std::string PluginText(const ProbeOptions& options, const CheckResult& result)
{
    std::string text;
    if (result.stage == Stage::None) {
        const std::string crossed = CrossedThresholds(options, result);
        text = (crossed.empty() ? "" : crossed + "; ") + std::to_string(result.clients)
               + (result.clients == 1 ? " client" : " clients") + ", data source " + result.dataSource
               + User(options, result) + ", " + Seconds(result.totalSeconds) + " s";
    } else {
        text = FailureWords(result) + User(options, result);
        if (result.fileUnreadable)
            text += ": " + Printable(result.settingsFile.c_str()) + ": " + result.reason;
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

std::string PluginReport(const ProbeOptions& options, const CheckResult& result)
{
    const std::string data = PerformanceData(options, result);
    return std::string("PINGBASE ") + PluginStateName(StateOf(options, result)) + " - " + PluginText(options, result)
           + (data.empty() ? "" : " | " + data) + "\n" + LongOutput(options, result);
}

std::string UsageReport(Format format, const std::string& problem)
{
    if (format == Format::Plugin)
        return "PINGBASE UNKNOWN - " + problem + "\n";
    if (format == Format::Prtg)
        return PrtgErrorReport(problem);
    return "";
}
