#include "report.h"

#include <chrono>

std::string Report(const ProbeOptions& options, const CheckResult& result, double endsIn)
{
    switch (options.format) {
    case Format::Json:
        return JsonReport(options, result);
    case Format::Prometheus:
        return PrometheusReport(result, std::chrono::duration<double>(
                                            std::chrono::system_clock::now().time_since_epoch()).count()
                                            + endsIn);
    case Format::Plugin:
        break;
    }
    return PluginReport(options, result);
}

PluginState StateOf(const ProbeOptions& options, const CheckResult& result)
{
    if (result.stage == Stage::Timeout)
        return options.timeoutState;
    if (result.fileUnreadable)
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

int ExitStatus(const ProbeOptions& options, const CheckResult& result)
{
    if (options.format == Format::Plugin)
        return StateOf(options, result);
    return result.stage == Stage::None ? EXIT_READY : EXIT_NOT_READY;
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
    case Stage::Settings: return result.problem;
    case Stage::Driver: return "driver or data source not found" + on;
    case Stage::Network: return "server not reachable" + on;
    case Stage::Login: return "login failed" + on;
    case Stage::Connect: return "connect failed" + on;
    case Stage::Timeout:
        return result.step == Step::Settings ? std::string("timeout reading the settings file") : "timeout" + on;
    case Stage::Query: return "count statement refused" + on;
    case Stage::Count: return "count failed" + on;
    }
    return "";
}
