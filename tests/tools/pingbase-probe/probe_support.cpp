#include "probe_support.h"

#include "settings_text.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

ProbeServers::ProbeServers()
{
    env = LoadServers(PINGBASE_TESTDB);
    if (silent.Port() == 0)
        throw std::runtime_error("no silent listener");
    const std::string port = std::to_string(silent.Port());
    odbcIni = dir.Write("odbc.ini", ReadFileText(PINGBASE_TESTDB "/odbc.ini")
        + "\n[pg_silent]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\nServername=127.0.0.1\nPort=" + port
        + "\nDatabase=qxdb\n\n[my_silent]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\nServer=127.0.0.1\nPort="
        + port + "\n\n[pg_nodb]\nDriver=pingbase-postgresql\nServername=127.0.0.1\nPort=" + env.at("PG_PORT")
        + "\nDatabase=qxnosuchdb\n");
    dir.Write("odbcinst.ini", ReadFileText(PINGBASE_TESTDB "/odbcinst.ini"));
}

std::vector<std::pair<std::string, std::string>> ProbeServers::OdbcEnv() const
{
    return {{"ODBCINI", odbcIni}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}};
}

std::string ProbeServers::Settings(const std::string& name, const std::string& text) const
{
    return dir.Write(name, text);
}

std::string ProbeServers::Pg(const std::string& dsn) const
{
    return ConnectFile(dsn, env.at("PG_USER"), env.at("PG_PASSWORD"));
}

std::string ProbeServers::My(const std::string& dsn) const
{
    return ConnectFile(dsn, env.at("MY_USER"), env.at("MY_PASSWORD"));
}

ProcessResult RunProbe(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env)
{
    std::vector<std::string> argv{PINGBASE_PROBE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, env);
}

nlohmann::json ParseJson(const std::string& out)
{
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "not one line: " << out;
    try {
        return nlohmann::json::parse(out);
    } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << "not json (" << e.what() << "): " << out;
        return nlohmann::json::object();
    }
}

std::string ProbeForAnotherUser(const std::string& folder)
{
    const std::string probe = folder + "/pingbase-probe";
    if (chmod(folder.c_str(), 0711) != 0 || RunProcess({"install", "-m", "0755", PINGBASE_PROBE_EXE, probe}).status != 0)
        return "";
    return probe;
}

std::vector<std::string> WithNoProcessToSpare()
{
    if (getuid() == 0)
        return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", "--nproc=1", "--"};
    return {"prlimit", "--nproc=0", "--"};
}

void ExpectTheProbesOwnFailure(const std::vector<std::string>& command, const std::string& reason,
                               const std::string& phase, const std::vector<std::pair<std::string, std::string>>& env)
{
    const struct {
        const char* format;
        int status;
        std::vector<std::string> shown;   // each somewhere in the report
    } cases[] = {
        {"plugin", 3, {"PINGBASE UNKNOWN - " + reason}},
        {"json", 1, {"\"stage\":\"probe\"", "\"status\":\"unknown\"", "\"ok\":false", reason}},
        {"prometheus", 1, {"stage=\"probe\",phase=\"" + phase + "\"", "pingbase_up{", "} 0\n", "pingbase_state{", "} 3\n"}},
        {"checkmk", 0, {"3 \"pingbase ", reason}},
        {"prtg", 0, {"{\"channel\":\"State\",\"value\":3,", "stage probe: " + reason}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // A sanitized build's leak check starts a thread at exit, which a
        // process limit refuses (a fatal error, status 1): off here.
        std::vector<std::string> argv = {"env", "ASAN_OPTIONS=detect_leaks=0"};
        argv.insert(argv.end(), command.begin(), command.end());
        argv.insert(argv.end(), {"--format", c.format});
        const ProcessResult r = RunProcess(argv, env);
        for (const std::string& shown : c.shown)
            EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out << r.err;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
}

std::string InstanceLabels(const std::string& settingsPath)
{
    return "settings=\"" + settingsPath + "\"";
}
