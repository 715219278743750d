#include "check.h"

#include "crypto.h"
#include "database.h"
#include "driver.h"
#include "effective_user.h"
#include "full_path.h"
#include "lookups.h"
#include "printable.h"
#include "regular_file.h"
#include "secret_message.h"
#include "sequence.h"
#include "settings.h"
#include "stored_text.h"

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
const DiagListEntry* FirstRecord(const DiagListRecord& list)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (std::strstr(list.entries[i].step, "timeout") == nullptr)
            return &list.entries[i];
    return list.count > 0 ? &list.entries[0] : nullptr;
}

// The values every report shows or masks whatever the password: what a
// withholding need not count (see secret_message.h).
struct ShownValues {
    std::string user;
    std::string dataSource;
};

void TakeRecords(CheckResult* result, const DiagListRecord& list, bool maskUser, const std::string& password,
                 const ShownValues& values)
{
    const DiagListEntry* first = FirstRecord(list);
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
    for (int32_t i = 0; i < list.count; ++i) {
        const DiagListEntry& e = list.entries[i];
        const ShownMessage m = shown(e);
        result->records.push_back({e.step, PrintableSqlState(e.sqlState), e.nativeError,
                                   m.withheld ? m.text : MessageText(m.text.c_str(), mask)});
    }
}

// Why the file cannot be opened, and as whom: what an operator needs when
// the monitoring user lacks the read right.
std::string UnreadableReason(int error)
{
    const std::string why = error == 0 ? "not a regular file" : OpenErrorText(error);
    return why + " (running as " + EffectiveUserName() + ")";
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

namespace {

// The probe's view of pingbase's check sequence: each step armed with the
// report its timeout would give, timed, and its failure classified.
class ProbeSteps : public CheckObserver {
public:
    ProbeSteps(const AttemptPlan& plan, CheckResult* result) : plan_(plan), result_(*result)
    {
        started_ = Clock::now();
    }
    ~ProbeSteps() override
    {
        WipeString(&password_);
        WipeLookups(&lookups_);
    }

    // What the attempt ended with when a deadline could not be armed.
    bool Ended() const
    {
        return ended_;
    }
    Clock::time_point Started() const
    {
        return started_;
    }

    bool Before(CheckStep step, const CheckOutcome&) override
    {
        if (ended_)
            return false;
        if (step == CheckStep::Close)
            return true;
        const Step named = step == CheckStep::Settings ? Step::Settings : step == CheckStep::Connect ? Step::Connect : Step::Count;
        result_.step = named;
        const double secondsLeft = step == CheckStep::Settings ? SecondsLeft(plan_.deadline)
                                                                : std::max(SecondsLeft(plan_.deadline), 0.0);
        if (step == CheckStep::Connect)
            SetDatabaseTimeouts(DriverTimeout(secondsLeft), 0);
        else if (step == CheckStep::Count)
            SetDatabaseTimeouts(0, DriverTimeout(secondsLeft));
        if (step != CheckStep::Settings)
            SetDiagnosticsCollection(1);
        std::string whyNot;
        if (!plan_.arm(secondsLeft, TimedOut(result_, plan_, started_, secondsLeft, named), &whyNot)) {
            NotChecked(&result_, whyNot);
            ended_ = true;
            return false;
        }
        stepStarted_ = Clock::now();
        return true;
    }

    void Looked(const char* key, const LookupRecord& lookup) override
    {
        if (!plan_.lookups)
            return;
        *LookupFor(&lookups_, key) = TakeLookup(lookup);
    }

    void After(CheckStep step, const CheckOutcome& outcome) override
    {
        if (ended_)
            return;
        if (step == CheckStep::Settings)
            AfterSettings(outcome);
        else if (step == CheckStep::Connect)
            AfterConnect(outcome);
        else if (step == CheckStep::Count)
            AfterCount(outcome);
    }

private:
    void AfterSettings(const CheckOutcome& outcome)
    {
        plan_.disarm();
        if (outcome.fileMissing) {
            result_.stage = Stage::Settings;
            result_.fileUnreadable = true;
            result_.problem = "the settings file cannot be opened";
            result_.reason = UnreadableReason(outcome.openError);
            result_.pingbaseStatus = EXIT_FILE_MISSING;
            ended_ = true;
            return;
        }
        if (plan_.lookups) {
            result_.lookupLines = LookupLines(lookups_, plan_.maskUser);
            WipeLookups(&lookups_);
        }
        // An entry that answers every lookup may hold the password and
        // answer the data source's or the user's lookup too: that text is
        // never shown.
        password_ = ConnectSettings.password;   // for the length check and the messages; wiped on every path out
        const LookupRecord& dataSourceLookup = outcome.net8.consulted ? outcome.net8 : outcome.server;
        dataSourceIsPassword_ = !password_.empty() && password_ == ConnectSettings.dataSource
                                && AnsweredByPassEntry(dataSourceLookup, outcome.pass);
        const bool userIsPassword = !password_.empty() && password_ == ConnectSettings.login
                                    && AnsweredByPassEntry(outcome.login, outcome.pass);
        result_.secretInSettings = dataSourceIsPassword_ || userIsPassword;
        // Shown as the stored texts decode (Windows: the ANSI code page).
        result_.dataSource =
            dataSourceIsPassword_ ? kNotShown : Printable(Utf8FromStoredText(ConnectSettings.dataSource).c_str());
        result_.user = userIsPassword ? kNotShown : Printable(Utf8FromStoredText(ConnectSettings.login).c_str());
        // The name as the configuration spells it, not as shown: the shown
        // form escapes what a name may hold.
        if (!dataSourceIsPassword_)
            dataSourceName_ = Utf8FromStoredText(ConnectSettings.dataSource);
        // Neither is a secret, but for the case above, where neither is used.
        if (!result_.secretInSettings)
            values_ = ShownValues{ConnectSettings.login, ConnectSettings.dataSource};
        settingsProblem_ = SettingsProblem(&result_, password_);
        ended_ = settingsProblem_;
    }

    void AfterConnect(const CheckOutcome& outcome)
    {
        plan_.disarm();
        result_.connectRan = true;
        result_.connectSeconds = SecondsSince(stepStarted_);
        if (outcome.connectStatus == 0)
            return;
        result_.stage = ClassifyFailure(FailedStep::Connect, outcome.diagnostics);
        TakeRecords(&result_, outcome.diagnostics, plan_.maskUser, password_, values_);
        if (result_.stage == Stage::Driver && !dataSourceIsPassword_) {
            result_.lookedUp = true;
            result_.lookup = LookUpDataSource(dataSourceName_);
            result_.lookup.name = result_.dataSource;   // shown as every other field shows it
        }
        result_.pingbaseStatus = EXIT_CONNECT_FAILED;
    }

    void AfterCount(const CheckOutcome& outcome)
    {
        plan_.disarm();
        result_.countRan = true;
        result_.countSeconds = SecondsSince(stepStarted_);
        if (outcome.countStatus != 0) {
            result_.stage = ClassifyFailure(FailedStep::Count, outcome.diagnostics);
            TakeRecords(&result_, outcome.diagnostics, plan_.maskUser, password_, values_);
        } else {
            result_.clients = outcome.clients;
        }
        result_.pingbaseStatus = outcome.exitStatus;
        SetDiagnosticsCollection(0);
    }

    const AttemptPlan& plan_;
    CheckResult& result_;
    Clock::time_point started_;
    Clock::time_point stepStarted_;
    std::string password_;
    bool dataSourceIsPassword_ = false;
    std::string dataSourceName_;
    ShownValues values_;
    bool settingsProblem_ = false;
    bool ended_ = false;
    Lookups lookups_{};
};

} // namespace

void NotChecked(CheckResult* result, const std::string& why)
{
    result->stage = Stage::Probe;
    result->problem = "the check could not be made: " + why;
    result->pingbaseStatus = EXIT_CONNECT_FAILED;
}

CheckResult RunCheck(const std::string& settingsPath, const AttemptPlan& plan)
{
    CheckResult result;
    result.settingsFile = FullPath(settingsPath);
    result.attempts = plan.attempt;
    result.account = plan.account;
    SetCountMessages(0);
    ProbeSteps steps(plan, &result);
    // A huge file, or one on a file system that hangs, meets the deadline
    // like a silent server: the presence test is inside the settings step.
    RunCheckSteps(settingsPath.c_str(), Presence::Check, steps);
    // A report that a passed deadline would give keeps its own times.
    if (!result.timedOut)
        result.totalSeconds = SecondsSince(steps.Started());
    return result;
}
