#include "driver.h"

#include "crypto.h"
#include "database.h"
#include "deadline.h"
#include "exit_status.h"
#include "sequence.h"
#include "settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ConnectSettingsRecord ConnectSettings;
int64_t ClientCount = 0;

// The timeout settings in seconds, 0 for none; each step is bounded either
// way (StepDeadlineSeconds).
static int32_t loginTimeout = 0;
static int32_t queryTimeout = 0;

// What a step whose deadline passed prints: its failure without a native
// code, exactly as when the driver reports one.
static const char ConnectDeadlineText[] = "Connect Error: -1";
static const char CountDeadlineText[] = "Read Count von Qxsystem.Qxs122Mnd Error: -1\n";

int SettingsFileExists(const char* path)
{
    FILE* file = OpenSettingsFile(path, "r");
    if (file == nullptr)
        return 0;
    std::fclose(file);
    return 1;
}

// A whole number of seconds from 1 to 3600; -1 for anything else.
static int32_t ParseSeconds(const char* text)
{
    int32_t value = 0;
    if (text[0] == '\0')
        return -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        if (value > 3600)
            return -1;
    }
    return value >= 1 ? value : -1;
}

static int ReadTimeout(const char* name, int32_t* seconds)
{
    *seconds = 0;
    const char* text = std::getenv(name);
    if (text == nullptr || text[0] == '\0')
        return 1;
    *seconds = ParseSeconds(text);
    if (*seconds > 0)
        return 1;
    // Shown as refused, cut and with control bytes masked, so that the line
    // stays one line.
    char shown[41];
    size_t n = 0;
    for (; text[n] != '\0' && n < sizeof shown - 1; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        shown[n] = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    shown[n] = '\0';
    std::printf("ERROR: %s ungueltig: \"%s%s\" (erlaubt: 1 bis 3600 Sekunden)\n", name, shown,
                text[n] != '\0' ? "..." : "");
    *seconds = 0;
    return 0;
}

int32_t LoginTimeoutSetting()
{
    return loginTimeout;
}

int32_t QueryTimeoutSetting()
{
    return queryTimeout;
}

int ReadTimeoutSettings()
{
    int32_t login = 0;
    int32_t query = 0;
    if (!ReadTimeout("PINGBASE_LOGIN_TIMEOUT", &login) || !ReadTimeout("PINGBASE_QUERY_TIMEOUT", &query))
        return 0;
    SetDatabaseTimeouts(login, query);
    loginTimeout = login;
    queryTimeout = query;
    return 1;
}

int32_t CountFailureExitStatus(int32_t status)
{
    // A fetch without data would otherwise end like a counted table.
    if (status == EXIT_CHECK_OK)
        status = -1;
    if (ExitStatusKeepsAllBits())
        return status;
    if (status >= 1 && status <= 255 && status != EXIT_FILE_MISSING && status != EXIT_CONNECT_FAILED
        && status != EXIT_CHECK_OK)
        return status;
    return EXIT_STATUS_UNMAPPED;
}

int32_t StepDeadlineSeconds(int32_t timeoutSeconds)
{
    return timeoutSeconds == 0 ? DefaultDeadlineSeconds() : timeoutSeconds + DEADLINE_GRACE_SECONDS;
}

int ArmStepDeadline(int32_t timeoutSeconds, const char* text, int32_t exitStatus)
{
    // pingbase's statuses are its callers': a failed write changes none.
    const DeadlineLastWord word = {text, std::strlen(text), DeadlineStandardOutput(), 1, nullptr, nullptr, exitStatus,
                                   exitStatus, nullptr};
    // The steps armed here are the driver's, held up in waits that a
    // signal interrupts.
    return ArmDeadline(static_cast<uint32_t>(StepDeadlineSeconds(timeoutSeconds)) * 1000, &word,
                       DEADLINE_SIGNAL_REACHES)
        == 0;
}

namespace {

// pingbase's own view of the sequence: each step's hard deadline, and the
// texts its callers read.
class PingbaseSteps : public CheckObserver {
public:
    bool Before(CheckStep step, const CheckOutcome&) override
    {
        if (step == CheckStep::Connect)
            return ArmStepDeadline(loginTimeout, ConnectDeadlineText, EXIT_CONNECT_FAILED) != 0;
        if (step == CheckStep::Count)
            return ArmStepDeadline(queryTimeout, CountDeadlineText, CountFailureExitStatus(-1)) != 0;
        return true;
    }

    void After(CheckStep step, const CheckOutcome& outcome) override
    {
        if (step == CheckStep::Connect) {
            DisarmDeadline();
            if (outcome.connectStatus != 0)
                std::printf("Connect Error: %d", static_cast<int>(outcome.connectStatus));
        } else if (step == CheckStep::Count) {
            DisarmDeadline();
            if (outcome.countStatus != 0) {
                std::printf("Read Count von Qxsystem.Qxs122Mnd Error: %d\n", static_cast<int>(outcome.countStatus));
            } else {
                std::printf("Check DB - Connect OK (Mandant: %" PRId64 ")\n", outcome.clients);
                std::printf("************************************************************\n");
            }
        }
    }
};

} // namespace

int32_t RunCheckSequence(const char* path)
{
    if (!ReadTimeoutSettings())
        return EXIT_CONNECT_FAILED;
    PingbaseSteps steps;
    return RunCheckSteps(path, Presence::Checked, steps).exitStatus;
}
