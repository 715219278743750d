// What the probe's tests against the real servers share: the servers of
// this run, a data-source file of their own, a silent listener, and the
// probe run on a settings file.
#ifndef PINGBASE_PROBE_SUPPORT_H
#define PINGBASE_PROBE_SUPPORT_H

#include "process.h"

#include <nlohmann/json.hpp>

#include "silent_listener.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// The servers of the run, and an odbc.ini in a folder of the test's own:
// the run's data sources plus pg_silent and my_silent on the listener, and
// pg_nodb, a database that the server does not have.
struct ProbeServers {
    ProbeServers();
    std::map<std::string, std::string> env;
    TempDir dir;
    SilentListener silent;
    std::string odbcIni;
    // ODBCINI and ODBCSYSINI for these data sources.
    std::vector<std::pair<std::string, std::string>> OdbcEnv() const;
    std::string Settings(const std::string& name, const std::string& text) const;
    std::string Pg(const std::string& dsn = "pg_ok") const;
    std::string My(const std::string& dsn = "my_ok") const;
};

ProcessResult RunProbe(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env);

// The labels that tell a probe's prometheus instance apart, as it writes
// them without --label: settings="..." (a path with nothing to escape).
std::string InstanceLabels(const std::string& settingsPath);

// The one line of json output, parsed; a failed parse fails the test.
nlohmann::json ParseJson(const std::string& out);

// A copy of the probe in folder, which is opened to other users' passage
// (0711, its files no more than before): a run as another user reaches it
// where the build's own folder may be out of its reach (a clone under
// /root). "" when it could not be made.
std::string ProbeForAnotherUser(const std::string& folder);

// The command prefix that runs a program with no process (nor thread) to
// spare: the user's process limit. Root is exempt from it, so as root the
// program runs as a user with no processes.
std::vector<std::string> WithNoProcessToSpare();

// A check the probe could not make, as every format must report it:
// UNKNOWN with reason ("the check could not be made: ..."), stage probe in
// the step phase. command: the probe's command line but for --format,
// which each format's run adds.
void ExpectTheProbesOwnFailure(const std::vector<std::string>& command, const std::string& reason,
                               const std::string& phase,
                               const std::vector<std::pair<std::string, std::string>>& env = {});

#endif
