// --wait: a PostgreSQL that starts while the probe waits, and a wait that
// runs out against a closed port.
#include "probe_support.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The second PostgreSQL of servers.sh, started on demand and stopped again
// when the test ends, however it ends.
struct LateServer {
    explicit LateServer(const std::map<std::string, std::string>& env) : env(env) {}
    void Start() const
    {
        const ProcessResult r = RunProcess(Command("start"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    ~LateServer() { RunProcess(Command("stop")); }
    std::vector<std::string> Command(const std::string& action) const
    {
        std::vector<std::string> argv;
        if (getuid() == 0)
            argv = {"runuser", "-u", env.at("PG_OWNER"), "--"};
        argv.insert(argv.end(), {env.at("PG_BIN") + "/pg_ctl", "-D", env.at("PG_LATE_DATA"), "-w", "-t", "60",
                                 "-l", env.at("PG_LATE_DATA") + "/server.log", "-m", "immediate", action});
        return argv;
    }
    const std::map<std::string, std::string>& env;
};

} // namespace

TEST(ProbeWait, ReadyWithinTheWaitWhenTheServerStartsLate)
{
    ProbeServers servers;
    ASSERT_FALSE(servers.env["PG_LATE_PORT"].empty()) << "the database servers were not started";
    LateServer late(servers.env);
    const std::string settings = servers.Settings("Quendorix.ini", servers.Pg("pg_late"));
    ProcessResult probe;
    std::thread waiting([&] {
        probe = RunProbe({settings, "--format", "json", "--wait", "60", "--interval", "0.5"}, servers.OdbcEnv());
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    late.Start();
    waiting.join();
    const nlohmann::json j = ParseJson(probe.out);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["clients"], 3);
    EXPECT_GE(j["attempts"].get<int>(), 3) << probe.out;
    EXPECT_EQ(probe.status, 0);
    EXPECT_LT(probe.seconds, 30.0);
}

TEST(ProbeWait, AWaitThatRunsOutEndsWithinTheWaitAndOneInterval)
{
    ProbeServers servers;
    ASSERT_FALSE(servers.env["PG_PORT"].empty()) << "the database servers were not started";
    const std::string settings = servers.Settings("Quendorix.ini", servers.Pg("pg_down"));
    const ProcessResult probe = RunProbe({settings, "--format", "json", "--wait", "2", "--interval", "0.5"},
                                         servers.OdbcEnv());
    const nlohmann::json j = ParseJson(probe.out);
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["stage"], "network");
    EXPECT_GE(j["attempts"].get<int>(), 3) << probe.out;
    EXPECT_EQ(probe.status, 1);
    EXPECT_GE(probe.seconds, 2.0);
    EXPECT_LT(probe.seconds, 2.5 + 1.0);   // the wait, one interval, and a start's worth of slack
}

TEST(ProbeWait, ThePluginLineCountsTheAttempts)
{
    ProbeServers servers;
    const std::string settings = servers.Settings("Quendorix.ini", servers.Pg("pg_down"));
    const ProcessResult probe = RunProbe({settings, "--wait", "1", "--interval", "0.3"}, servers.OdbcEnv());
    EXPECT_NE(probe.out.find(" attempts | time="), std::string::npos) << probe.out;
    EXPECT_EQ(probe.status, 2);
}
