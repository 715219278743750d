#include "report.h"

#include "numbers.h"

#include <chrono>

std::string Report(const ProbeOptions& options, const std::vector<CheckResult>& results, double endsIn)
{
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()
                       + endsIn;
    switch (options.format) {
    case Format::Prometheus:
        return PrometheusReport(options, results, now);
    case Format::Json:
        return JsonReport(options, results.back(), now);
    case Format::Checkmk:
        return CheckmkReport(options, results);
    case Format::Prtg:
        return PrtgReport(options, results.back());
    case Format::ZabbixDiscovery:
        return ZabbixDiscoveryReport(options.settingsPaths);
    case Format::Plugin:
        break;
    }
    return PluginReport(options, results.back());
}

namespace {

// "3 clients outside 5:", "total 3.471 s inside 1:2" (the "@" form).
std::string Crossing(const std::string& what, const Range& range)
{
    return what + (range.alertInside ? " inside " + range.text.substr(1) : " outside " + range.text);
}

} // namespace

PluginState StateOf(const ProbeOptions& options, const CheckResult& result)
{
    if (result.stage == Stage::Timeout)
        return options.timeoutState;
    // Nothing was learnt of the database: the probe's own failure.
    if (result.fileUnreadable || result.stage == Stage::Probe)
        return STATE_UNKNOWN;
    if (result.stage != Stage::None)
        return STATE_CRITICAL;
    const double clients = static_cast<double>(result.clients);
    const double seconds = CheckedSeconds(options, result);
    if (RangeAlerts(options.timeCritical, seconds) || RangeAlerts(options.clientsCritical, clients))
        return STATE_CRITICAL;
    if (RangeAlerts(options.timeWarning, seconds) || RangeAlerts(options.clientsWarning, clients))
        return STATE_WARNING;
    return STATE_OK;
}

std::string CrossedThresholds(const ProbeOptions& options, const CheckResult& result)
{
    if (result.stage != Stage::None)
        return "";
    const PluginState state = StateOf(options, result);
    const bool critical = state == STATE_CRITICAL;
    const Range& time = critical ? options.timeCritical : options.timeWarning;
    const Range& clients = critical ? options.clientsCritical : options.clientsWarning;
    const double seconds = CheckedSeconds(options, result);
    std::string words;
    if (state != STATE_OK && RangeAlerts(clients, static_cast<double>(result.clients)))
        words = Crossing(std::to_string(result.clients) + (result.clients == 1 ? " client" : " clients"), clients);
    if (state != STATE_OK && RangeAlerts(time, seconds))
        words += (words.empty() ? "" : ", ") + Crossing("total " + Seconds(seconds) + " s", time);
    return words;
}

const char* StepName(Step step)
{
    switch (step) {
    case Step::Settings: return "settings";
    case Step::Connect: return "connect";
    case Step::Count: return "count";
    }
    return "settings";
}

int ExitStatus(const ProbeOptions& options, const CheckResult& result)
{
    const PluginState state = StateOf(options, result);
    if (options.format == Format::Plugin)
        return state;
    if (options.format == Format::Checkmk || options.format == Format::Prtg)
        return EXIT_READY;
    return state == STATE_OK || state == STATE_WARNING ? EXIT_READY : EXIT_NOT_READY;
}

int ExitStatus(const ProbeOptions& options, const std::vector<CheckResult>& results)
{
    int worst = EXIT_READY;
    for (const CheckResult& result : results) {
        const int status = ExitStatus(options, result);
        // Several results only in the prometheus and checkmk formats,
        // whose statuses are 0 and 1: the highest is the worst.
        if (status > worst)
            worst = status;
    }
    return worst;
}

double CheckedSeconds(const ProbeOptions& options, const CheckResult& result)
{
    return options.waitSeconds > 0 ? result.waitedSeconds : result.totalSeconds;
}

std::string FailureWords(const CheckResult& result)
{
    const std::string on = " on data source " + result.dataSource;
    switch (result.stage) {
    case Stage::None: return "";
    case Stage::Settings:
    case Stage::Probe: return result.problem;
    case Stage::Driver: return "driver or data source not found" + on;
    case Stage::Network: return "server not reachable" + on;
    case Stage::Login: return "login failed" + on;
    case Stage::Connect: return "connect failed" + on;
    case Stage::Timeout:
        if (result.step == Step::Settings)
            return "timeout reading the settings file";
        return std::string("timeout in the ") + StepName(result.step) + on;
    case Stage::Query: return "count statement refused" + on;
    case Stage::Count: return "count failed" + on;
    }
    return "";
}

std::string DeadlineWords(const CheckResult& result)
{
    if (!result.timedOut)
        return "";
    switch (result.step) {
    case Step::Settings: return "not read within " + Seconds(result.timeoutSeconds) + " s";
    case Step::Connect: return "no answer within " + Seconds(result.timeoutSeconds) + " s";
    case Step::Count: return "the count waited " + Seconds(result.countSeconds) + " s: a lock?";
    }
    return "";
}

std::vector<Figure> Figures(const ProbeOptions& options, const CheckResult& result)
{
    const Range none;
    std::vector<Figure> figures;
    // A settings file that failed is no measurement of the database.
    if (result.stage != Stage::Settings || options.waitSeconds > 0)
        figures.push_back({"time", true, CheckedSeconds(options, result), options.timeWarning, options.timeCritical});
    if (result.connectRan)
        figures.push_back({"connect", true, result.connectSeconds, none, none});
    if (result.countRan)
        figures.push_back({"count", true, result.countSeconds, none, none});
    if (result.stage == Stage::None)
        figures.push_back({"clients", false, static_cast<double>(result.clients), options.clientsWarning,
                           options.clientsCritical});
    if (options.waitSeconds > 0)
        figures.push_back({"attempts", false, static_cast<double>(result.attempts), none, none});
    return figures;
}

std::string FigureValue(const Figure& figure)
{
    return figure.seconds ? Seconds(figure.value) : std::to_string(static_cast<long long>(figure.value));
}
