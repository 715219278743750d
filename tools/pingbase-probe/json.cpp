// One JSON object on one line, for scripts and container health checks.
#include "report.h"

#include "bitness.h"
#include "numbers.h"
#include "utc_time.h"
#include "version.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>

namespace {

// Milliseconds are what a check can tell apart.
double Rounded(double seconds)
{
    return RoundHalfAway(seconds * 1000) / 1000;
}

nlohmann::json OrNull(bool known, const nlohmann::json& value)
{
    return known ? value : nlohmann::json(nullptr);
}

const char* StatusName(PluginState state)
{
    switch (state) {
    case STATE_OK: return "ok";
    case STATE_WARNING: return "warning";
    case STATE_CRITICAL: return "critical";
    case STATE_UNKNOWN: return "unknown";
    }
    return "unknown";
}

// RFC 3339 in UTC, to the millisecond: "2026-12-18T22:10:00.123Z".
std::string Rfc3339(double secondsSince1970)
{
    const double whole = std::floor(secondsSince1970);
    const std::time_t t = static_cast<std::time_t>(whole);
    int milliseconds = static_cast<int>(RoundHalfAway((secondsSince1970 - whole) * 1000));
    if (milliseconds > 999)
        milliseconds = 999;
    const std::tm utc = UtcTime(t);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", milliseconds);
    return text;
}

// The driver's own words where it gave some, else ours.
std::string Message(const ProbeOptions& options, const CheckResult& result)
{
    if (result.stage == Stage::None)
        return CrossedThresholds(options, result);
    if (!result.messageText.empty())
        return result.messageText;
    if (result.fileUnreadable)
        return result.problem + ": " + result.reason;
    const std::string deadline = DeadlineWords(result);
    return FailureWords(result) + (deadline.empty() ? "" : ": " + deadline);
}

} // namespace

std::string JsonReport(const ProbeOptions& options, const CheckResult& result, double now)
{
    const bool succeeded = result.stage == Stage::None;
    const PluginState state = StateOf(options, result);
    const std::string message = Message(options, result);
    nlohmann::json report = {
        // As the exit status: 0 exactly when ok.
        {"ok", state == STATE_OK || state == STATE_WARNING},
        {"status", StatusName(state)},
        {"stage", OrNull(!succeeded, StageName(result.stage))},
        {"phase", OrNull(!succeeded, StepName(result.step))},
        {"clients", OrNull(succeeded, result.clients)},
        {"dataSource", OrNull(!result.dataSource.empty(), result.dataSource)},
        {"settingsFile", result.settingsFile},
        {"sqlState", OrNull(!result.sqlState.empty(), result.sqlState)},
        {"native", OrNull(!result.sqlState.empty(), result.native)},
        {"message", OrNull(!message.empty(), message)},
        {"seconds",
         {{"connect", OrNull(result.connectRan, Rounded(result.connectSeconds))},
          {"count", OrNull(result.countRan, Rounded(result.countSeconds))},
          {"total", Rounded(result.totalSeconds)}}},
        {"attempts", result.attempts},
        {"waitedSeconds", OrNull(options.waitSeconds > 0, Rounded(result.waitedSeconds))},
        {"pingbaseStatus", result.pingbaseStatus},
        {"checkedAt", Rfc3339(now)},
        {"version", PINGBASE_VERSION},
        // Windows keeps the data sources of 32-bit and 64-bit programs apart.
        {"build", BuildBitness()},
    };
    if (options.showUser)
        report["user"] = result.user;
    // Which user data sources and files the check could see.
    if (!result.account.empty())
        report["account"] = result.account;
    if (result.lookedUp) {
        const DataSourceLookup& l = result.lookup;
        report["dataSourceLookup"] = {
            {"userDataSource", l.inUser},     {"systemDataSource", l.inSystem},
            {"userFile", l.userFile},         {"systemFile", l.systemFile},
            {"driversFile", l.driversFile},   {"driver", l.driver},
            {"driverLibrary", l.driverLibrary}, {"driverLibraryExists", l.driverLibraryExists},
            {"explanation", DescribeDataSource(l)},
        };
        // Windows: this build's registry view and the other width's entries.
        report["dataSourceLookup"].update({
            {"registryView", OrNull(!l.registryView.empty(), l.registryView)},
            {"otherViewDataSource", l.inOtherView},
            {"otherViewDriver", OrNull(l.inOtherView, l.otherViewDriver)},
            {"driverOnlyInOtherView", l.driverOnlyInOtherView},
            {"serviceAccount", l.serviceAccount},
        });
    }
    // Driver messages in another encoding keep their place, marked.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
