#include "check.h"

#include "crypto.h"
#include "database.h"
#include "driver.h"
#include "effective_user.h"
#include "full_path.h"
#include "lookups.h"
#include "printable.h"
#include "secret_input.h"
#include "secret_message.h"
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

double SecondsSince(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

namespace {

double SecondsLeft(Clock::time_point deadline)
{
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// The driver's own timeout, in its whole seconds, a second past the tool's
// deadline: the tool's deadline, with its report, is what a silent server
// or a locked table meets, whichever driver it is; the driver's timeout
// only frees the server's side where the driver honours it.
int32_t DriverTimeout(double secondsLeft)
{
    return static_cast<int32_t>(std::ceil(secondsLeft)) + 1;
}

bool WordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The user where the message has it as a word of its own (drivers quote
// it), so that a short one does not mask letters of other words. The
// password is never looked for: what a mask hides would tell what it is.
void MaskUser(std::string* text, const std::string& user)
{
    if (user.empty())
        return;
    for (size_t at = 0; (at = text->find(user, at)) != std::string::npos;) {
        const bool bounded = at == 0 || !WordCharacter((*text)[at - 1]);
        const size_t after = at + user.size();
        if (bounded && (after == text->size() || !WordCharacter((*text)[after])))
            text->replace(at, user.size(), std::string(user.size(), '*'));
        at = after;
    }
}

// What stands for a data source or user that is the password's text.
const char kNotShown[] = "(the PASS entry's value, not shown)";

// The first record of the step that failed (the timeout settings' records
// only when nothing else was said).
const DiagListEntry* FirstRecord()
{
    for (int32_t i = 0; i < DiagList.count; ++i)
        if (std::strstr(DiagList.entries[i].step, "timeout") == nullptr)
            return &DiagList.entries[i];
    return DiagList.count > 0 ? &DiagList.entries[0] : nullptr;
}

// The values every report shows or masks whatever the password: what a
// withholding need not count (see secret_message.h).
struct ShownValues {
    std::string user;
    std::string dataSource;
};

void TakeRecords(CheckResult* result, bool maskUser, const std::string& password, const ShownValues& values)
{
    const DiagListEntry* first = FirstRecord();
    if (first == nullptr)
        return;
    result->sqlState = PrintableSqlState(first->sqlState);
    result->native = first->nativeError;
    // The driver's words may quote the data source, the user or, from a
    // server that asked for it in clear text, the password.
    if (result->secretInSettings)
        return;
    const std::string mask = maskUser ? result->user : "";
    std::vector<std::string> addresses;
    bool looked = false;
    const auto address = [&]() {
        if (!looked)
            addresses = ServerAddressValues(values.dataSource);
        looked = true;
        return addresses;
    };
    const auto shown = [&](const DiagListEntry& e) {
        return MessageToShow(e.messageText, sizeof e.messageText, password, {values.user, values.dataSource}, address);
    };
    const ShownMessage firstShown = shown(*first);
    result->message = firstShown.withheld ? firstShown.text : OneLineMessage(firstShown.text.c_str(), mask);
    result->messageText = firstShown.withheld ? firstShown.text : MessageText(firstShown.text.c_str(), mask);
    for (int32_t i = 0; i < DiagList.count; ++i) {
        const DiagListEntry& e = DiagList.entries[i];
        const ShownMessage m = shown(e);
        result->records.push_back({e.step, PrintableSqlState(e.sqlState), e.nativeError,
                                   m.withheld ? m.text : MessageText(m.text.c_str(), mask)});
    }
}

// Whether the entry that answers PASS answers the lookup of key too: the
// file then sends the password as that value. A value that only equals the
// password's text is no such case: telling it apart would tell the
// password.
bool AnsweredByThePassEntry(const char* key, const char* path, const IniLookupTraceRecord& passTrace)
{
    Lookup pass{};
    pass.consulted = true;
    pass.trace = passTrace;
    Lookup l = DoLookup(key, path);
    const bool same = AnsweredByPassEntry(l, pass);
    WipeString(&l.plain);
    return same;
}

// Why the file cannot be opened, and as whom: what an operator needs when
// the monitoring user lacks the read right.
std::string UnreadableReason(int error)
{
    const std::string why = error == 0 ? "not a regular file" : std::strerror(error);
    return why + " (running as " + EffectiveUserName() + ")";
}

void WipeSettings(std::string* password)
{
    SecureWipe(&ConnectSettings, sizeof ConnectSettings);
    SecureWipe(&IniEntry, sizeof IniEntry);
    WipeString(password);
}

CheckResult TimedOut(CheckResult result, const AttemptPlan& plan, Clock::time_point started, double secondsLeft,
                     Step step)
{
    // A step that starts after the deadline has no time left, never less.
    secondsLeft = std::max(secondsLeft, 0.0);
    result.stage = Stage::Timeout;
    result.timedOut = true;
    result.timeoutSeconds = plan.timeoutSeconds;
    result.step = step;
    result.totalSeconds = SecondsSince(started) + secondsLeft;
    if (step == Step::Count) {
        result.countRan = true;
        result.countSeconds = secondsLeft;
        result.pingbaseStatus = CountFailureExitStatus(-1);
    } else if (step == Step::Connect) {
        result.connectRan = true;
        result.connectSeconds = secondsLeft;
        result.pingbaseStatus = EXIT_CONNECT_FAILED;
    } else {
        result.pingbaseStatus = EXIT_CONNECT_FAILED;
    }
    return result;
}

bool SettingsProblem(CheckResult* result, const std::string& password)
{
    if (ConnectSettings.dataSource[0] == '\0') {
        result->problem = "no data source name (SQLSERVER or NET8) in the settings file";
    } else {
        const struct {
            const char* text;
            const char* name;
        } texts[] = {{ConnectSettings.dataSource, "data source name"}, {ConnectSettings.login, "user"},
                     {password.c_str(), "password"}};
        for (const auto& t : texts)
            if (std::strlen(t.text) > DB_TEXT_SIZE - 1)
                result->problem = std::string("the ") + t.name + " in the settings file has more than 23 characters";
    }
    if (result->problem.empty())
        return false;
    result->stage = Stage::Settings;
    result->pingbaseStatus = EXIT_CONNECT_FAILED;
    return true;
}

// Blanks and line ends at the end say nothing; the rest is shown by the
// display rules (keepLines: but for the line breaks and tabs, which the
// formats that take that text escape themselves), the user masked, cut
// after MESSAGE_MAX characters.
std::string DisplayedMessage(const char* text, const std::string& user, bool keepLines)
{
    std::string raw = text;
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back())))
        raw.pop_back();
    std::string shown = keepLines ? PrintableKeepingLines(raw.c_str()) : Printable(raw.c_str());
    MaskUser(&shown, user);
    size_t characters = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80 && ++characters > MESSAGE_MAX) {
            shown.erase(i);
            break;
        }
    }
    return shown;
}

} // namespace

std::string OneLineMessage(const char* text, const std::string& user)
{
    return DisplayedMessage(text, user, false);
}

std::string MessageText(const char* text, const std::string& user)
{
    return DisplayedMessage(text, user, true);
}

CheckResult RunCheck(const std::string& settingsPath, const AttemptPlan& plan)
{
    const Clock::time_point started = Clock::now();
    CheckResult result;
    result.settingsFile = FullPath(settingsPath);
    result.attempts = plan.attempt;
    SetCountMessages(0);

    // A huge file, or one on a file system that hangs, meets the deadline
    // like a silent server: it holds from before the file is opened.
    CheckResult ifItPasses = TimedOut(result, plan, started, SecondsLeft(plan.deadline), Step::Settings);
    if (!plan.arm(SecondsLeft(plan.deadline), ifItPasses))
        return ifItPasses;
    errno = 0;
    if (!SettingsFileExists(settingsPath.c_str())) {
        const int error = errno;
        plan.disarm();
        result.stage = Stage::Settings;
        result.fileUnreadable = true;
        result.problem = "the settings file cannot be opened";
        result.reason = UnreadableReason(error);
        result.pingbaseStatus = EXIT_FILE_MISSING;
        result.totalSeconds = SecondsSince(started);
        return result;
    }
    const bool consultedNet8 = ReadConnectSettings(settingsPath.c_str()) != 0;
    const IniLookupTraceRecord passTrace = IniLookupTrace;
    std::string password = ConnectSettings.password;   // for the length check; wiped on every path out
    // An entry that answers every lookup may hold the password and answer
    // the data source's or the user's lookup too: that text is never shown.
    // Only an equal value can be such an entry; the lookup tells.
    const bool dataSourceIsPassword = !password.empty() && password == ConnectSettings.dataSource
                                      && AnsweredByThePassEntry(consultedNet8 ? "NET8" : "SQLSERVER",
                                                                settingsPath.c_str(), passTrace);
    const bool userIsPassword = !password.empty() && password == ConnectSettings.login
                                && AnsweredByThePassEntry("LOGIN", settingsPath.c_str(), passTrace);
    if (plan.lookups)
        result.lookupLines = ExplainLookups(settingsPath.c_str(), plan.maskUser);
    plan.disarm();
    result.secretInSettings = dataSourceIsPassword || userIsPassword;
    result.dataSource = dataSourceIsPassword ? kNotShown : Printable(ConnectSettings.dataSource);
    result.user = userIsPassword ? kNotShown : Printable(ConnectSettings.login);
    // Neither is a secret, but for the case above, where neither is used.
    const ShownValues values = result.secretInSettings ? ShownValues{}
                                                       : ShownValues{ConnectSettings.login, ConnectSettings.dataSource};
    if (SettingsProblem(&result, password)) {
        WipeSettings(&password);
        result.totalSeconds = SecondsSince(started);
        return result;
    }

    result.step = Step::Connect;
    double secondsLeft = std::max(SecondsLeft(plan.deadline), 0.0);
    SetDatabaseTimeouts(DriverTimeout(secondsLeft), 0);
    SetDiagnosticsCollection(1);
    ifItPasses = TimedOut(result, plan, started, secondsLeft, Step::Connect);
    if (!plan.arm(secondsLeft, ifItPasses)) {
        WipeSettings(&password);
        return ifItPasses;
    }
    Clock::time_point stepStarted = Clock::now();
    int32_t status = SQLOpenConnection(ConnectSettings.login, ConnectSettings.password, ConnectSettings.dataSource);
    plan.disarm();
    result.connectRan = true;
    result.connectSeconds = SecondsSince(stepStarted);
    SecureWipe(&ConnectSettings, sizeof ConnectSettings);
    SecureWipe(&IniEntry, sizeof IniEntry);
    if (status != 0) {
        result.stage = ClassifyFailure(FailedStep::Connect, DiagList);
        TakeRecords(&result, plan.maskUser, password, values);
        WipeString(&password);
        SQLReleaseHandles();
        if (result.stage == Stage::Driver && !dataSourceIsPassword) {
            result.lookedUp = true;
            result.lookup = LookUpDataSource(result.dataSource);
        }
        result.pingbaseStatus = EXIT_CONNECT_FAILED;
        result.totalSeconds = SecondsSince(started);
        return result;
    }

    result.step = Step::Count;
    secondsLeft = std::max(SecondsLeft(plan.deadline), 0.0);
    SetDatabaseTimeouts(0, DriverTimeout(secondsLeft));
    SetDiagnosticsCollection(1);
    ifItPasses = TimedOut(result, plan, started, secondsLeft, Step::Count);
    if (!plan.arm(secondsLeft, ifItPasses)) {
        SQLReleaseHandles();
        WipeString(&password);
        return ifItPasses;
    }
    stepStarted = Clock::now();
    int64_t count = 0;
    status = SQLCountQxs112Mnd(&count);
    plan.disarm();
    result.countRan = true;
    result.countSeconds = SecondsSince(stepStarted);
    if (status != 0) {
        result.stage = ClassifyFailure(FailedStep::Count, DiagList);
        TakeRecords(&result, plan.maskUser, password, values);
        SQLReleaseHandles();
        result.pingbaseStatus = CountFailureExitStatus(status);
    } else {
        result.clients = count;
        SQLCloseConnection();
        result.pingbaseStatus = EXIT_CHECK_OK;
    }
    WipeString(&password);
    SetDiagnosticsCollection(0);
    result.totalSeconds = SecondsSince(started);
    return result;
}
