#include "attempt.h"

#include "child_process.h"
#include "driver.h"
#include "numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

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

bool Say(const char* kind, const CheckResult& result)
{
    const std::string line = kind + EncodeResult(result) + "\n";
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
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
// could not be made.
CheckResult NotChecked(const std::string& why, double attemptSeconds)
{
    CheckResult result;
    result.stage = Stage::Settings;
    result.problem = "the attempt could not be made: " + why;
    result.pingbaseStatus = EXIT_CONNECT_FAILED;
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

nlohmann::json Records(const std::vector<DiagnosticRecord>& records)
{
    nlohmann::json list = nlohmann::json::array();
    for (const DiagnosticRecord& r : records)
        list.push_back({r.step, r.sqlState, r.native, r.text});
    return list;
}

} // namespace

std::string EncodeResult(const CheckResult& r)
{
    const DataSourceLookup& l = r.lookup;
    const nlohmann::json j = {
        {"stage", static_cast<int>(r.stage)},   {"fileUnreadable", r.fileUnreadable},
        {"problem", r.problem},                 {"dataSource", r.dataSource},
        {"user", r.user},                       {"secretInSettings", r.secretInSettings},
        {"clients", r.clients},                 {"sqlState", r.sqlState},
        {"native", r.native},                   {"message", r.message},
        {"messageText", r.messageText},         {"reason", r.reason},
        {"records", Records(r.records)},        {"lookupLines", r.lookupLines},
        {"connectRan", r.connectRan},           {"countRan", r.countRan},
        {"connectSeconds", r.connectSeconds},   {"countSeconds", r.countSeconds},
        {"totalSeconds", r.totalSeconds},       {"pingbaseStatus", r.pingbaseStatus},
        {"lookedUp", r.lookedUp},               {"timedOut", r.timedOut},
        {"timeoutSeconds", r.timeoutSeconds},   {"step", static_cast<int>(r.step)},
        {"lookup",
         {{"name", l.name}, {"inUser", l.inUser}, {"inSystem", l.inSystem}, {"userFile", l.userFile},
          {"systemFile", l.systemFile}, {"driversFile", l.driversFile}, {"driver", l.driver},
          {"driverLibrary", l.driverLibrary}, {"driverLibraryExists", l.driverLibraryExists},
          {"registryView", l.registryView}, {"inOtherView", l.inOtherView}, {"otherViewDriver", l.otherViewDriver},
          {"driverOnlyInOtherView", l.driverOnlyInOtherView}, {"serviceAccount", l.serviceAccount},
          {"unavailable", l.unavailable}}},
    };
    // Bytes that are not UTF-8 (a driver's Latin-1) go across replaced, as
    // the json report would show them anyway.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool DecodeResult(const std::string& line, CheckResult* out)
{
    try {
        const nlohmann::json j = nlohmann::json::parse(line);
        CheckResult r;
        r.stage = static_cast<Stage>(j.at("stage").get<int>());
        r.fileUnreadable = j.at("fileUnreadable");
        r.problem = j.at("problem");
        r.dataSource = j.at("dataSource");
        r.user = j.at("user");
        r.secretInSettings = j.at("secretInSettings");
        r.clients = j.at("clients");
        r.sqlState = j.at("sqlState");
        r.native = j.at("native");
        r.message = j.at("message");
        r.messageText = j.at("messageText");
        r.reason = j.at("reason");
        r.lookupLines = j.at("lookupLines").get<std::vector<std::string>>();
        for (const nlohmann::json& record : j.at("records"))
            r.records.push_back({record.at(0), record.at(1), record.at(2), record.at(3)});
        r.connectRan = j.at("connectRan");
        r.countRan = j.at("countRan");
        r.connectSeconds = j.at("connectSeconds");
        r.countSeconds = j.at("countSeconds");
        r.totalSeconds = j.at("totalSeconds");
        r.pingbaseStatus = j.at("pingbaseStatus");
        r.lookedUp = j.at("lookedUp");
        r.timedOut = j.at("timedOut");
        r.timeoutSeconds = j.at("timeoutSeconds");
        r.step = static_cast<Step>(j.at("step").get<int>());
        const nlohmann::json& l = j.at("lookup");
        r.lookup.name = l.at("name");
        r.lookup.inUser = l.at("inUser");
        r.lookup.inSystem = l.at("inSystem");
        r.lookup.userFile = l.at("userFile");
        r.lookup.systemFile = l.at("systemFile");
        r.lookup.driversFile = l.at("driversFile");
        r.lookup.driver = l.at("driver");
        r.lookup.driverLibrary = l.at("driverLibrary");
        r.lookup.driverLibraryExists = l.at("driverLibraryExists");
        r.lookup.registryView = l.at("registryView");
        r.lookup.inOtherView = l.at("inOtherView");
        r.lookup.otherViewDriver = l.at("otherViewDriver");
        r.lookup.driverOnlyInOtherView = l.at("driverOnlyInOtherView");
        r.lookup.serviceAccount = l.at("serviceAccount");
        r.lookup.unavailable = l.at("unavailable");
        *out = r;
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

CheckResult RunAttemptInChild(const std::string& settingsPath, Clock::time_point deadline, double timeoutSeconds,
                              int attempt, bool maskUser, bool lookups)
{
    const Clock::time_point started = Clock::now();
    const double seconds = std::max(std::chrono::duration<double>(deadline - started).count(), 0.0);
    const std::string self = OwnExecutablePath();
    CheckResult result;
    if (self.empty()) {
        result = NotChecked("the probe's own program file is not known", SecondsSince(started));
    } else {
        const ChildRun run = RunChildUntil(
            {self, kAttemptChildArgument, settingsPath, Seconds(seconds), maskUser ? kMaskUser : kShowUser,
             lookups ? kLookups : kNoLookups},
            deadline);
        const double took = SecondsSince(started);
        bool said = false, done = false;
        CheckResult last;
        for (size_t at = 0; at < run.output.size();) {
            size_t end = run.output.find('\n', at);
            if (end == std::string::npos)
                break;   // a line cut by the child's end says nothing
            const std::string line = run.output.substr(at, end - at);
            at = end + 1;
            for (const char* kind : {kStarting, kResult}) {
                const size_t length = std::char_traits<char>::length(kind);
                if (line.compare(0, length, kind) == 0 && DecodeResult(line.substr(length), &last)) {
                    said = true;
                    done = kind == kResult;
                }
            }
        }
        if (!run.started)
            result = NotChecked(run.error, took);
        else if (done)
            result = last;
        else if (said && run.timedOut)
            result = TimedOutIn(last, took);
        else if (run.timedOut)
            result = NotStarted(took);
        else
            result = NotChecked("it ended with status " + std::to_string(run.exitStatus) + " and no report", took);
    }
    result.timeoutSeconds = timeoutSeconds;
    result.attempts = attempt;
    return result;
}

int RunAttemptChild(const std::string& settingsPath, const std::string& seconds, const std::string& user,
                    const std::string& lookups)
{
    double limit = 0;
    if (!ParseNumber(seconds, &limit) || (user != kMaskUser && user != kShowUser)
        || (lookups != kLookups && lookups != kNoLookups))
        return CHILD_CANNOT_REPORT;
    AttemptPlan plan;
    plan.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    plan.timeoutSeconds = limit;
    plan.maskUser = user == kMaskUser;
    plan.lookups = lookups == kLookups;
    // The parent keeps the deadline: it ends this process when it passes.
    plan.arm = [](double, const CheckResult& ifItPasses) { return Say(kStarting, ifItPasses); };
    plan.disarm = [] {};
    return Say(kResult, RunCheck(settingsPath, plan)) ? CHILD_REPORTED : CHILD_CANNOT_REPORT;
}
