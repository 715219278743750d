#include "attempt.h"

#include "child_process.h"
#include "driver.h"
#include "numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// Stands for any field's value: Type{AnyField x n} compiles for an
// aggregate of n fields or more.
struct AnyField {
    template <typename Value>
    operator Value() const;
};

template <typename Type, typename... Fields>
constexpr size_t FieldCount(long)
{
    return sizeof...(Fields);
}

// Counting probes with fewer values than fields on purpose; the warning
// about the fields left out is the point of the probe, not a fault.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
template <typename Type, typename... Fields>
constexpr auto FieldCount(int) -> decltype(Type{Fields{}..., AnyField{}}, size_t())
{
    return FieldCount<Type, Fields..., AnyField>(0);
}
#pragma GCC diagnostic pop

constexpr size_t NamesIn(const char* list)
{
    size_t names = 1;
    for (; *list != '\0'; ++list)
        names += *list == ',';
    return names;
}

} // namespace

// A type's fields, listed once, are what crosses the pipe in both
// directions; the compiler refuses a list that misses one.
#define PINGBASE_ATTEMPT_WIRE(Type, ...)                                                                          \
    NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Type, __VA_ARGS__)                                                         \
    static_assert(FieldCount<Type>(0) == NamesIn(#__VA_ARGS__), "every field of " #Type " must be in its list");

PINGBASE_ATTEMPT_WIRE(DiagnosticRecord, step, sqlState, native, text)
PINGBASE_ATTEMPT_WIRE(DataSourceLookup, name, inUser, inSystem, userFile, systemFile, driversFile, driver,
                      driverLibrary, driverLibraryExists, driverLibraryBare, driverLibraryLoaded, registryView, inOtherView, otherViewDriver,
                      driverOnlyInOtherView, serviceAccount, unavailable)
PINGBASE_ATTEMPT_WIRE(CheckResult, settingsFile, stage, fileUnreadable, problem, dataSource, user, account, secretInSettings,
                      clients, sqlState, native, message, messageText, records, lookupLines, reason, connectRan,
                      countRan, connectSeconds, countSeconds, totalSeconds, pingbaseStatus, attempts, waitedSeconds,
                      lookedUp, lookup, timedOut, timeoutSeconds, step)

const char kAttemptChildArgument[] = "--pingbase-probe-attempt";

namespace {

// The child's lines: a step it starts, with the report a timeout there
// would give, and at its end the result.
const char kStarting[] = "starting ";
const char kResult[] = "result ";

// Whether the driver's messages show the user.
const char kMaskUser[] = "mask-user";
const char kShowUser[] = "show-user";
// Whether the lookups are explained (-vv).
const char kLookups[] = "lookups";
const char kNoLookups[] = "no-lookups";

enum { CHILD_REPORTED = 0, CHILD_CANNOT_REPORT = 1 };

bool Say(const ReportChannel& channel, const char* kind, const CheckResult& result)
{
    return channel.Write(kind + EncodeResult(result) + "\n");
}

double SecondsOfStep(const CheckResult& r)
{
    return r.step == Step::Count ? r.countSeconds : r.step == Step::Connect ? r.connectSeconds : 0;
}

// The report that the last step started would have given at its deadline,
// with the times the attempt really took.
CheckResult TimedOutIn(CheckResult said, double attemptSeconds)
{
    const double before = said.totalSeconds - SecondsOfStep(said);
    const double step = std::max(attemptSeconds - before, 0.0);
    if (said.step == Step::Count)
        said.countSeconds = step;
    else if (said.step == Step::Connect)
        said.connectSeconds = step;
    said.totalSeconds = attemptSeconds;
    return said;
}

// A child that could not be started or ended without a word: the check
// could not be made, which says nothing of the database.
CheckResult NotCheckedIn(const std::string& why, double attemptSeconds)
{
    CheckResult result;
    NotChecked(&result, why);
    result.totalSeconds = attemptSeconds;
    return result;
}

// A child ended before it reached the check (a machine too slow to start
// it in the time left): a timeout before the settings file.
CheckResult NotStarted(double attemptSeconds)
{
    CheckResult result;
    result.stage = Stage::Timeout;
    result.timedOut = true;
    result.step = Step::Settings;
    result.pingbaseStatus = EXIT_CONNECT_FAILED;
    result.totalSeconds = attemptSeconds;
    return result;
}

} // namespace

std::string EncodeResult(const CheckResult& result)
{
    // Bytes that are not UTF-8 (a driver's Latin-1) go across replaced, as
    // the json report would show them anyway.
    return nlohmann::json(result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool DecodeResult(const std::string& line, CheckResult* out)
{
    try {
        // A field missing or of another type throws: a cut or garbled line
        // is no report.
        *out = nlohmann::json::parse(line).get<CheckResult>();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

CheckResult RunAttemptInChild(const std::string& settingsPath, Clock::time_point deadline, double timeoutSeconds,
                              int attempt, bool maskUser, bool lookups, std::shared_ptr<LingeringChild>* lingering)
{
    const Clock::time_point started = Clock::now();
    const double seconds = std::max(std::chrono::duration<double>(deadline - started).count(), 0.0);
    // The child is this very program, and its lines come on a channel of
    // its own: whatever a driver or a trace writes to its standard output
    // is no report.
    const ChildRun run = RunThisProgramUntil(
        {kAttemptChildArgument, settingsPath, Seconds(seconds), maskUser ? kMaskUser : kShowUser,
         lookups ? kLookups : kNoLookups, kReportChannelArgument},
        deadline);
    const double took = SecondsSince(started);
    *lingering = run.lingering;
    bool said = false, done = false;
    CheckResult last;
    for (size_t at = 0; at < run.report.size();) {
        size_t end = run.report.find('\n', at);
        if (end == std::string::npos)
            break;   // a line cut by the child's end says nothing
        const std::string line = run.report.substr(at, end - at);
        at = end + 1;
        for (const char* kind : {kStarting, kResult}) {
            const size_t length = std::char_traits<char>::length(kind);
            if (line.compare(0, length, kind) == 0 && DecodeResult(line.substr(length), &last)) {
                said = true;
                done = kind == kResult;
            }
        }
    }
    CheckResult result;
    if (!run.started)
        result = NotCheckedIn(run.error, took);
    else if (done)
        result = last;
    else if (said && run.timedOut)
        result = TimedOutIn(last, took);
    else if (run.timedOut)
        result = NotStarted(took);
    else
        result = NotCheckedIn("it ended with status " + std::to_string(run.exitStatus) + " and no report", took);
    result.timeoutSeconds = timeoutSeconds;
    result.attempts = attempt;
    return result;
}

int RunAttemptChild(const std::string& settingsPath, const std::string& seconds, const std::string& user,
                    const std::string& lookups, const std::string& channelArgument)
{
    const ReportChannel channel(channelArgument);
    double limit = 0;
    if (!channel.Valid() || !ParseNumber(seconds, &limit) || (user != kMaskUser && user != kShowUser)
        || (lookups != kLookups && lookups != kNoLookups))
        return CHILD_CANNOT_REPORT;
    AttemptPlan plan;
    plan.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    plan.timeoutSeconds = limit;
    plan.maskUser = user == kMaskUser;
    plan.lookups = lookups == kLookups;
    // The parent keeps the deadline: it ends this process when it passes.
    // A line that cannot reach the parent ends the attempt: the parent then
    // reports a child that ended without a word.
    plan.arm = [&channel](double, const CheckResult& ifItPasses, std::string* whyNot) {
        *whyNot = "the attempt's process cannot report to the probe";
        return Say(channel, kStarting, ifItPasses);
    };
    plan.disarm = [] {};
    return Say(channel, kResult, RunCheck(settingsPath, plan)) ? CHILD_REPORTED : CHILD_CANNOT_REPORT;
}
