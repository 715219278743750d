#include "probe_support.h"

#include "settings_text.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

std::string InstanceLabels(const std::string& settingsPath)
{
    return "settings=\"" + settingsPath + "\"";
}
