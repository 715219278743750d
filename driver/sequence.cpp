#include "sequence.h"

#include "crypto.h"
#include "driver.h"

#include <cerrno>
#include <cstring>

bool CheckObserver::Before(CheckStep, const CheckOutcome&)
{
    return true;
}

void CheckObserver::After(CheckStep, const CheckOutcome&) {}

void CheckObserver::Looked(const char*, const LookupRecord&) {}

namespace {

// One lookup as pingbase asks it (empty section, client 0), its value
// copied into field; the observer sees the answering entry before the
// next lookup overwrites it.
void LookUp(const char* key, const char* path, char* field, size_t size, LookupRecord* record,
            CheckObserver& observer)
{
    GetIniEntry("", key, 0, path);
    record->consulted = true;
    record->trace = IniLookupTrace;
    // The whole text (the reader's rest rule), cut to fit.
    CopySubstring(IniEntry.key, 0, 0, record->key, sizeof record->key);
    CopySubstring(IniEntry.value, 0, 0, field, size);
    observer.Looked(key, *record);
}

void TakeDiagnostics(CheckOutcome* outcome)
{
    outcome->diagnostics.count = DiagList.count;
    std::memcpy(outcome->diagnostics.entries, DiagList.entries,
                static_cast<size_t>(DiagList.count) * sizeof DiagList.entries[0]);
}

void WipeSecrets()
{
    SecureWipe(&ConnectSettings, sizeof ConnectSettings);
    SecureWipe(&IniEntry, sizeof IniEntry);
}

// Runs step unless the observer refuses it: a refused step fails with -1.
template <typename Step>
int32_t RunStep(CheckStep step, CheckOutcome* outcome, CheckObserver& observer, Step run)
{
    outcome->reached = step;
    outcome->refused = !observer.Before(step, *outcome);
    return outcome->refused ? -1 : run();
}

} // namespace

CheckOutcome RunCheckSteps(const char* path, Presence presence, CheckObserver& observer)
{
    CheckOutcome outcome{};
    outcome.connectStatus = -1;
    outcome.countStatus = -1;
    outcome.exitStatus = EXIT_CONNECT_FAILED;

    // The settings: the presence test where the caller did not make it,
    // then the lookups in pingbase's order, one key for all of them.
    const int32_t read = RunStep(CheckStep::Settings, &outcome, observer, [&]() -> int32_t {
        if (presence == Presence::Check) {
            errno = 0;
            if (!SettingsFileExists(path)) {
                outcome.openError = errno;
                outcome.fileMissing = true;
                return -1;
            }
        }
        SecureWipe(&ConnectSettings, sizeof ConnectSettings);
        KeepKeySchedule(GetKeyText());
        LookUp("SQLSERVER", path, ConnectSettings.dataSource, sizeof ConnectSettings.dataSource, &outcome.server,
               observer);
        if (ConnectSettings.dataSource[0] == '\0')
            LookUp("NET8", path, ConnectSettings.dataSource, sizeof ConnectSettings.dataSource, &outcome.net8,
                   observer);
        LookUp("LOGIN", path, ConnectSettings.login, sizeof ConnectSettings.login, &outcome.login, observer);
        LookUp("PASS", path, ConnectSettings.password, sizeof ConnectSettings.password, &outcome.pass, observer);
        WipeKeySchedule();
        SecureWipe(&IniEntry, sizeof IniEntry);
        return 0;
    });
    if (outcome.fileMissing)
        outcome.exitStatus = EXIT_FILE_MISSING;
    observer.After(CheckStep::Settings, outcome);
    if (read != 0) {
        WipeSecrets();
        return outcome;
    }

    // The connect; the plain texts are wiped as soon as it (and its
    // observer) returned.
    outcome.connectStatus = RunStep(CheckStep::Connect, &outcome, observer, [] {
        return SQLOpenConnection(ConnectSettings.login, ConnectSettings.password, ConnectSettings.dataSource);
    });
    if (outcome.connectStatus != 0)
        TakeDiagnostics(&outcome);
    observer.After(CheckStep::Connect, outcome);
    WipeSecrets();
    if (outcome.connectStatus != 0) {
        SQLReleaseHandles();
        return outcome;
    }

    int64_t clients = 0;
    outcome.countStatus = RunStep(CheckStep::Count, &outcome, observer, [&] { return SQLCountQxs112Mnd(&clients); });
    if (outcome.countStatus == 0) {
        outcome.clients = clients;
        ClientCount = clients;
        outcome.exitStatus = EXIT_CHECK_OK;
    } else {
        TakeDiagnostics(&outcome);
        outcome.exitStatus = CountFailureExitStatus(outcome.countStatus);
    }
    observer.After(CheckStep::Count, outcome);
    if (outcome.countStatus != 0) {
        SQLReleaseHandles();
        return outcome;
    }

    // The close's result is not looked at; an observer may still time it.
    RunStep(CheckStep::Close, &outcome, observer, [] { return SQLCloseConnection(); });
    observer.After(CheckStep::Close, outcome);
    return outcome;
}
