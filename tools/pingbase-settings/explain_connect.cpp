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
#include "settings.h"
#include "stage.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Never show the password, even if a driver echoes it in a message.
std::string Masked(std::string text, const std::string& secret)
{
    if (secret.empty())
        return text;
    for (size_t at; (at = text.find(secret)) != std::string::npos;)
        text.replace(at, secret.size(), std::string(secret.size(), '*'));
    return text;
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void PrintDiagnostics(const std::string& password)
{
    for (int32_t i = 0; i < DiagList.count; ++i) {
        const DiagListEntry& d = DiagList.entries[i];
        std::string message = d.messageText;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
        std::printf("    [%s] SQLSTATE %s, native %d, class %s: %s\n", d.step, d.sqlState, static_cast<int>(d.nativeError),
                    DiagnosticClass(d.sqlState), Masked(Printable(message.c_str()), password).c_str());
    }
    SetDiagnosticsCollection(1);
}

} // namespace

int ExplainConnect(const char* path)
{
    std::printf("Connection (as pingbase makes it):\n");
    if (!ReadTimeoutSettings())
        return EXIT_USAGE;
    ReadConnectSettings(path);
    // Kept only to mask it in driver messages; wiped before returning.
    std::string password = ConnectSettings.password;
    const std::string dataSource = ConnectSettings.dataSource;
    SetDiagnosticsCollection(1);

    auto started = std::chrono::steady_clock::now();
    int32_t status = SQLOpenConnection(ConnectSettings.login, ConnectSettings.password, ConnectSettings.dataSource);
    SecureWipe(&ConnectSettings, sizeof ConnectSettings);
    SecureWipe(&IniEntry, sizeof IniEntry);
    std::printf("  connect    %s  %.1f ms\n", status == 0 ? "ok    " : "failed", Milliseconds(started));
    int exitStatus = EXIT_CHECK_OK;
    if (status != 0) {
        // Where the name was looked for, when the driver manager did not find it or its driver.
        const bool driverStage = ClassifyFailure(FailedStep::Connect, DiagList) == Stage::Driver;
        PrintDiagnostics(password);
        if (driverStage)
            std::printf("  where      %s\n", Printable(DescribeDataSource(LookUpDataSource(dataSource)).c_str()).c_str());
        SQLReleaseHandles();
        exitStatus = EXIT_CONNECT_FAILED;
    } else {
        ConnectionInfoRecord info;
        SQLDescribeConnection(&info);
        std::printf("  driver     %s %s\n", info.driverName, info.driverVersion);
        std::printf("  database   %s %s\n", info.dbmsName, info.dbmsVersion);
        int32_t count = 0;
        started = std::chrono::steady_clock::now();
        std::fflush(stdout);
        status = SQLCountQxs112Mnd(&count);
        if (status == 0) {
            std::printf("  count      ok      %.1f ms: %d clients\n", Milliseconds(started), static_cast<int>(count));
            started = std::chrono::steady_clock::now();
            SQLCloseConnection();
            std::printf("  close      ok      %.1f ms\n", Milliseconds(started));
        } else {
            std::printf("  count      failed  %.1f ms: status %d\n", Milliseconds(started), static_cast<int>(status));
            PrintDiagnostics(password);
            SQLReleaseHandles();
            exitStatus = CountFailureExitStatus(status);
        }
    }
    WipeString(&password);
    std::printf("  pingbase will end with exit status %d\n", exitStatus);
    return exitStatus == EXIT_CHECK_OK ? EXIT_OK : EXIT_FINDINGS;
}

