// One JSON object on one line, for scripts and container health checks.
#include "report.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// Milliseconds are what a check can tell apart.
double Rounded(double seconds)
{
    return std::round(seconds * 1000) / 1000;
}

nlohmann::json OrNull(bool known, const nlohmann::json& value)
{
    return known ? value : nlohmann::json(nullptr);
}

} // namespace

std::string JsonReport(const ProbeOptions& options, const CheckResult& result)
{
    const bool ok = result.stage == Stage::None;
    nlohmann::json report = {
        {"ok", ok},
        {"stage", OrNull(!ok, StageName(result.stage))},
        {"clients", OrNull(ok, result.clients)},
        {"dataSource", OrNull(!result.dataSource.empty(), result.dataSource)},
        {"sqlState", OrNull(!result.sqlState.empty(), result.sqlState)},
        {"native", OrNull(!result.sqlState.empty(), result.native)},
        {"message", OrNull(!ok, result.message.empty() ? FailureWords(result) : result.message)},
        {"seconds",
         {{"connect", OrNull(result.connectRan, Rounded(result.connectSeconds))},
          {"count", OrNull(result.countRan, Rounded(result.countSeconds))},
          {"total", Rounded(result.totalSeconds)}}},
        {"attempts", result.attempts},
        {"waitedSeconds", OrNull(options.waitSeconds > 0, Rounded(result.waitedSeconds))},
        {"pingbaseStatus", result.pingbaseStatus},
    };
    if (options.showUser)
        report["user"] = result.user;
    if (result.lookedUp) {
        const DataSourceLookup& l = result.lookup;
        report["dataSourceLookup"] = {
            {"userDataSource", l.inUser},     {"systemDataSource", l.inSystem},
            {"userFile", l.userFile},         {"systemFile", l.systemFile},
            {"driversFile", l.driversFile},   {"driver", l.driver},
            {"driverLibrary", l.driverLibrary}, {"driverLibraryExists", l.driverLibraryExists},
            {"explanation", DescribeDataSource(l)},
        };
    }
    // Driver messages in another encoding keep their place, marked.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
