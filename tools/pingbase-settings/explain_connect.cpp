// explain --connect: the check as pingbase makes it, step by step, with
// every diagnostic record of a step that failed.
#include "commands.h"

#include "crypto.h"
#include "data_source.h"
#include "database.h"
#include "diagnostics.h"
#include "driver.h"
#include "printable.h"
#include "secret_input.h"
#include "secret_message.h"
#include "settings.h"
#include "stage.h"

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
void PrintDiagnostics(bool withholdMessages, const std::string& password, const std::vector<std::string>& values)
{
    for (int32_t i = 0; i < DiagList.count; ++i) {
        const DiagListEntry& d = DiagList.entries[i];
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
        std::printf("    [%s] SQLSTATE %s, native %d, class %s: %s\n", d.step, PrintableSqlState(d.sqlState).c_str(),
                    static_cast<int>(d.nativeError), DiagnosticClass(d.sqlState), message.c_str());
    }
    SetDiagnosticsCollection(1);
}

// pingbase's deadline for the step, whose last word says which step ran out
// of time and how pingbase would end.
bool ArmExplainedStepDeadline(const char* step, int32_t timeoutSeconds, int32_t pingbaseStatus)
{
    char text[128];
    std::snprintf(text, sizeof text, "  %-9s  timed out after %d s\n  pingbase will end with exit status %d\n", step,
                  static_cast<int>(timeoutSeconds + DEADLINE_GRACE_SECONDS), static_cast<int>(pingbaseStatus));
    return ArmStepDeadline(timeoutSeconds, text, EXIT_FINDINGS) != 0;
}

} // namespace

int ExplainConnect(const char* path, bool withholdMessages)
{
    std::printf("Connection (as pingbase makes it):\n");
    if (!ReadTimeoutSettings()) {
        std::printf("  pingbase will end with exit status %d\n", EXIT_CONNECT_FAILED);
        return EXIT_USAGE;
    }
    ReadConnectSettings(path);
    // For where the name was looked for; never a copy of the password.
    const std::string dataSource = withholdMessages ? std::string() : std::string(ConnectSettings.dataSource);
    // Only to recognise a message that quotes it; wiped on the way out.
    std::string password = ConnectSettings.password;
    const std::vector<std::string> shownValues = {withholdMessages ? std::string() : ConnectSettings.login, dataSource};
    SetDiagnosticsCollection(1);

    auto started = std::chrono::steady_clock::now();
    int32_t status = -1;
    if (ArmExplainedStepDeadline("connect", LoginTimeoutSetting(), EXIT_CONNECT_FAILED))
        status = SQLOpenConnection(ConnectSettings.login, ConnectSettings.password, ConnectSettings.dataSource);
    DisarmDeadline();
    SecureWipe(&ConnectSettings, sizeof ConnectSettings);
    SecureWipe(&IniEntry, sizeof IniEntry);
    std::printf("  connect    %s  %.1f ms\n", status == 0 ? "ok    " : "failed", Milliseconds(started));
    int exitStatus = EXIT_CHECK_OK;
    if (status != 0) {
        // Where the name was looked for, when the driver manager did not find
        // it or its driver; not when the name is the PASS entry's value.
        const bool driverStage = ClassifyFailure(FailedStep::Connect, DiagList) == Stage::Driver;
        PrintDiagnostics(withholdMessages, password, shownValues);
        if (driverStage && !withholdMessages)
            std::printf("  where      %s\n", Printable(DescribeDataSource(LookUpDataSource(dataSource)).c_str()).c_str());
        SQLReleaseHandles();
        exitStatus = EXIT_CONNECT_FAILED;
    } else {
        ConnectionInfoRecord info;
        SQLDescribeConnection(&info);
        // The server names itself: its words are foreign text too.
        std::printf("  driver     %s %s\n", Printable(info.driverName).c_str(), Printable(info.driverVersion).c_str());
        std::printf("  database   %s %s\n", Printable(info.dbmsName).c_str(), Printable(info.dbmsVersion).c_str());
        // Which definition answered: scope, file or registry view, driver and library.
        if (!withholdMessages)
            std::printf("  where      %s\n", Printable(DescribeDataSource(LookUpDataSource(dataSource)).c_str()).c_str());
        int64_t count = 0;
        started = std::chrono::steady_clock::now();
        std::fflush(stdout);
        status = -1;
        if (ArmExplainedStepDeadline("count", QueryTimeoutSetting(), CountFailureExitStatus(-1)))
            status = SQLCountQxs112Mnd(&count);
        DisarmDeadline();
        if (status == 0) {
            std::printf("  count      ok      %.1f ms: %" PRId64 " clients\n", Milliseconds(started), count);
            started = std::chrono::steady_clock::now();
            SQLCloseConnection();
            std::printf("  close      ok      %.1f ms\n", Milliseconds(started));
        } else {
            std::printf("  count      failed  %.1f ms: status %d\n", Milliseconds(started), static_cast<int>(status));
            PrintDiagnostics(withholdMessages, password, shownValues);
            SQLReleaseHandles();
            exitStatus = CountFailureExitStatus(status);
        }
    }
    WipeString(&password);
    std::printf("  pingbase will end with exit status %d\n", exitStatus);
    return exitStatus == EXIT_CHECK_OK ? EXIT_OK : EXIT_FINDINGS;
}

