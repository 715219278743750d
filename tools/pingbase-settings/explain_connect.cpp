// explain --connect: the check as pingbase makes it, step by step, with
// every diagnostic record of a step that failed.
#include "commands.h"

#include "console.h"
#include "crypto.h"
#include "data_source.h"
#include "database.h"
#include "driver.h"
#include "printable.h"
#include "secret_message.h"
#include "settings.h"
#include "stage.h"
#include "stored_text.h"

#include "deadline.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Messages as the driver wrote them, on one line, unless secret_message's
// rule withholds them (values: the user and the data source, which the
// report shows anyway). When the data source or user is the password,
// every message is withheld, since drivers quote both.
void PrintDiagnostics(const DiagListRecord& list, bool withholdMessages, const std::string& password,
                      const std::vector<std::string>& values)
{
    for (int32_t i = 0; i < list.count; ++i) {
        const DiagListEntry& d = list.entries[i];
        const ShownMessage shown =
            withholdMessages ? ShownMessage{true, "message withheld: the data source or user is the password"}
                             : MessageToShow(d.messageText, sizeof d.messageText, password, values,
                                             [&values]() { return ServerAddressValues(values[1]); });
        std::string message = shown.text;
        if (!shown.withheld) {
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
                message.pop_back();
            message = Printable(message.c_str());
        }
        PrintUtf8(stdout, "    [%s] SQLSTATE %s, native %d: %s\n", d.step, PrintableSqlState(d.sqlState).c_str(),
                    static_cast<int>(d.nativeError), message.c_str());
    }
    SetDiagnosticsCollection(1);
}

// The stage of the failed step, in the probe's words: one classification
// of a failure, whichever tool reports it.
void PrintStage(FailedStep step, const DiagListRecord& list)
{
    PrintUtf8(stdout, "  stage      %s\n", StageName(ClassifyFailure(step, list)));
}

// Where a step's deadline comes from: its variable (with the driver told
// the timeout) or pingbase's default (the driver told nothing).
std::string DeadlineSource(const char* variable, int32_t timeoutSeconds)
{
    if (timeoutSeconds == 0)
        return std::to_string(StepDeadlineSeconds(0)) + " s (the default; " + variable + " unset)";
    return std::to_string(StepDeadlineSeconds(timeoutSeconds)) + " s (" + variable + " "
           + std::to_string(timeoutSeconds) + " s + " + std::to_string(DEADLINE_GRACE_SECONDS) + " s)";
}

// pingbase's deadline for the step, whose last word says which step ran out
// of time and how pingbase would end.
bool ArmExplainedStepDeadline(const char* step, int32_t timeoutSeconds, int32_t pingbaseStatus)
{
    char text[128];
    std::snprintf(text, sizeof text, "  %-9s  timed out after %d s\n  pingbase will end with exit status %d\n", step,
                  static_cast<int>(StepDeadlineSeconds(timeoutSeconds)), static_cast<int>(pingbaseStatus));
    return ArmStepDeadline(timeoutSeconds, text, EXIT_FINDINGS) != 0;
}

// The server, port and database the data source's definition names: what
// a "server down" is to be checked against.
void PrintTarget(const std::string& dataSource)
{
    const std::string target = DataSourceTarget(dataSource);
    if (!target.empty())
        PrintUtf8(stdout, "  points at  %s\n", Printable(target.c_str()).c_str());
}

} // namespace

ConnectExplainer::~ConnectExplainer()
{
    WipeString(&password_);
}

bool ConnectExplainer::Before(CheckStep step)
{
    if (step == CheckStep::Connect) {
        PrintUtf8(stdout, "Connection (as pingbase makes it):\n");
        if (!ReadTimeoutSettings()) {
            badTimeout_ = true;
            return false;
        }
        PrintUtf8(stdout, "  deadline   connect %s, count %s\n",
                    DeadlineSource("PINGBASE_LOGIN_TIMEOUT", LoginTimeoutSetting()).c_str(),
                    DeadlineSource("PINGBASE_QUERY_TIMEOUT", QueryTimeoutSetting()).c_str());
        dataSource_ = withholdMessages_ ? std::string() : std::string(ConnectSettings.dataSource);
        password_ = ConnectSettings.password;
        shownValues_ = {withholdMessages_ ? std::string() : std::string(ConnectSettings.login), dataSource_};
        SetDiagnosticsCollection(1);
        // The report says how the count failed; pingbase's own line would break into it.
        SetCountMessages(0);
        started_ = std::chrono::steady_clock::now();
        return ArmExplainedStepDeadline("connect", LoginTimeoutSetting(), EXIT_CONNECT_FAILED);
    }
    if (step == CheckStep::Count) {
        started_ = std::chrono::steady_clock::now();
        std::fflush(stdout);
        return ArmExplainedStepDeadline("count", QueryTimeoutSetting(), CountFailureExitStatus(-1));
    }
    started_ = std::chrono::steady_clock::now();
    return true;
}

void ConnectExplainer::After(CheckStep step, const CheckOutcome& outcome)
{
    if (badTimeout_)
        return;
    if (step == CheckStep::Connect) {
        DisarmDeadline();
        PrintUtf8(stdout, "  connect    %s  %.1f ms\n", outcome.connectStatus == 0 ? "ok    " : "failed", Milliseconds(started_));
        if (outcome.connectStatus != 0) {
            // Where the name was looked for, when the driver manager did not
            // find it or its driver; not when the name is the PASS entry's value.
            const bool driverStage = ClassifyFailure(FailedStep::Connect, outcome.diagnostics) == Stage::Driver;
            PrintStage(FailedStep::Connect, outcome.diagnostics);
            PrintDiagnostics(outcome.diagnostics, withholdMessages_, password_, shownValues_);
            if (driverStage && !withholdMessages_)
                PrintUtf8(stdout, "  where      %s\n", Printable(DescribeDataSource(LookUpDataSource(Utf8FromStoredText(dataSource_))).c_str()).c_str());
            if (!withholdMessages_)
                PrintTarget(Utf8FromStoredText(dataSource_));
            return;
        }
        ConnectionInfoRecord info;
        SQLDescribeConnection(&info);
        // The server names itself: its words are foreign text too.
        PrintUtf8(stdout, "  driver     %s %s\n", Printable(info.driverName).c_str(), Printable(info.driverVersion).c_str());
        PrintUtf8(stdout, "  database   %s %s\n", Printable(info.dbmsName).c_str(), Printable(info.dbmsVersion).c_str());
        // Which definition answered: scope, file or registry view, driver and library.
        if (!withholdMessages_) {
            PrintUtf8(stdout, "  where      %s\n",
                      Printable(DescribeDataSource(LookUpDataSource(Utf8FromStoredText(dataSource_)), true).c_str()).c_str());
            PrintTarget(Utf8FromStoredText(dataSource_));
        }
    } else if (step == CheckStep::Count) {
        DisarmDeadline();
        if (outcome.countStatus == 0) {
            PrintUtf8(stdout, "  count      ok      %.1f ms: %" PRId64 " clients\n", Milliseconds(started_), outcome.clients);
        } else {
            PrintUtf8(stdout, "  count      failed  %.1f ms: status %d\n", Milliseconds(started_),
                        static_cast<int>(outcome.countStatus));
            PrintStage(FailedStep::Count, outcome.diagnostics);
            PrintDiagnostics(outcome.diagnostics, withholdMessages_, password_, shownValues_);
        }
    } else if (step == CheckStep::Close) {
        PrintUtf8(stdout, "  close      ok      %.1f ms\n", Milliseconds(started_));
    }
}

int ConnectExplainer::Finish(const CheckOutcome& outcome)
{
    WipeString(&password_);
    if (badTimeout_) {
        PrintUtf8(stdout, "  pingbase will end with exit status %d\n", EXIT_CONNECT_FAILED);
        return EXIT_USAGE;
    }
    PrintUtf8(stdout, "  pingbase will end with exit status %d\n", static_cast<int>(outcome.exitStatus));
    return outcome.exitStatus == EXIT_CHECK_OK ? EXIT_OK : EXIT_FINDINGS;
}
