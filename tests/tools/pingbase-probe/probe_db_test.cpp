// pingbase-probe against the real servers of the run: every stage in json,
// the plugin line, the thresholds, where a data source was found, secrets.
#include "probe_support.h"
#include "settings_text.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <ctime>
#include <random>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

class Probe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(servers.env["PG_PORT"].empty()) << "the database servers were not started"; }

    ProcessResult Run(const std::string& settings, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), servers.Settings("Quendorix.ini", settings));
        return RunProbe(args, servers.OdbcEnv());
    }

    // pingbase on the same settings file, for the status the probe predicts.
    int PingbaseStatus(const std::string& path)
    {
        return RunProcess({PINGBASE_EXE, path}, servers.OdbcEnv()).status;
    }

    ProbeServers servers;
};

// Stands for a settings path that is a folder.
const char kFolder[] = "(a folder)";

struct StageCase {
    const char* why;
    std::string settings;        // "" for a settings file that does not exist
    std::vector<std::string> args;
    const char* stage;           // nullptr: ready
};

} // namespace

TEST_F(Probe, JsonForEveryStage)
{
    const auto& e = servers.env;
    const std::vector<StageCase> cases = {
        {"PostgreSQL ready", servers.Pg(), {}, nullptr},
        {"MariaDB ready", servers.My(), {}, nullptr},
        {"the settings file does not exist", "", {}, "settings"},
        {"no data source in the file", Entry("LOGIN", "u") + Entry("PASS", "p"), {}, "settings"},
        {"a password over 23 characters", ConnectFile("pg_ok", "u", std::string(24, 'p')), {}, "settings"},
        {"a password of exactly 23 characters is tried", ConnectFile("pg_ok", e.at("PG_USER"), std::string(23, 'p')), {},
         "login"},
        {"a data source that is not defined", servers.Pg("no_such_dsn"), {}, "driver"},
        {"PostgreSQL, a closed port", servers.Pg("pg_down"), {}, "network"},
        {"MariaDB, a closed port", servers.My("my_down"), {}, "network"},
        {"PostgreSQL, a wrong password", ConnectFile("pg_ok", e.at("PG_USER"), "wrong-password"), {}, "login"},
        {"PostgreSQL, a database that does not exist", servers.Pg("pg_nodb"), {}, "connect"},
        {"MariaDB, a wrong password", ConnectFile("my_ok", e.at("MY_USER"), "wrong-password"), {}, "login"},
        {"PostgreSQL, a user without the read right",
         ConnectFile("pg_ok", e.at("PG_NOREAD_USER"), e.at("PG_NOREAD_PASSWORD")), {}, "query"},
        {"MariaDB, a user without the read right",
         ConnectFile("my_ok", e.at("MY_NOREAD_USER"), e.at("MY_NOREAD_PASSWORD")), {}, "query"},
        {"SQLite without the client table", ConnectFile("lite_noschema", "any", "any"), {}, "query"},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = c.settings.empty() ? servers.dir.path + "/absent.ini"
                                                    : servers.Settings("Quendorix.ini", c.settings);
        const ProcessResult r = RunProbe({path, "--format", "json"}, servers.OdbcEnv());
        const nlohmann::json j = ParseJson(r.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(j.value("ok", false), c.stage == nullptr);
        EXPECT_EQ(r.status, c.stage == nullptr ? 0 : 1);
        if (c.stage == nullptr) {
            EXPECT_TRUE(j["stage"].is_null());
            EXPECT_EQ(j["clients"], 3);
            EXPECT_TRUE(j["seconds"]["connect"].is_number() && j["seconds"]["count"].is_number());
        } else {
            EXPECT_EQ(j["stage"], c.stage);
            EXPECT_TRUE(j["clients"].is_null());
            EXPECT_TRUE(j["message"].is_string());
        }
        EXPECT_TRUE(j["seconds"]["total"].is_number());
        EXPECT_EQ(j["attempts"], 1);
        // Only a run with --wait waited.
        EXPECT_TRUE(j["waitedSeconds"].is_null()) << r.out;
        EXPECT_FALSE(j.contains("user"));
        EXPECT_EQ(j["pingbaseStatus"], PingbaseStatus(path));
        // One classification of a failure: explain --connect names the
        // probe's stage for every failure of the connect or the count.
        if (c.stage != nullptr && std::string(c.stage) != "settings") {
            const ProcessResult explain = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"}, servers.OdbcEnv());
            EXPECT_NE(explain.out.find(std::string("\n  stage      ") + c.stage + "\n"), std::string::npos) << explain.out;
        }
    }
}

TEST_F(Probe, JsonCarriesTheFirstRecord)
{
    const ProcessResult r = Run(ConnectFile("my_ok", servers.env["MY_USER"], "wrong-password"), {"--format", "json"});
    const nlohmann::json j = ParseJson(r.out);
    EXPECT_EQ(j["sqlState"], "28000");
    EXPECT_EQ(j["native"], 1045);
    EXPECT_EQ(j["dataSource"], "my_ok");
    EXPECT_NE(j["message"].get<std::string>().find("Access denied"), std::string::npos);
}

TEST_F(Probe, TimeoutOfASilentServerWithEitherDriver)
{
    for (const char* dsn : {"pg_silent", "my_silent"}) {
        SCOPED_TRACE(dsn);
        const ProcessResult r = Run(ConnectFile(dsn, "u", "p"), {"--format", "json", "-t", "2"});
        const nlohmann::json j = ParseJson(r.out);
        EXPECT_EQ(j["stage"], "timeout");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(j["pingbaseStatus"], 99);
        EXPECT_GE(r.seconds, 1.9);
        EXPECT_LT(r.seconds, 6.0);
    }
}

TEST_F(Probe, TimeoutReportsTheStateAsked)
{
    const std::string settings = ConnectFile("pg_silent", "u", "p");
    const struct {
        const char* timeout;
        int status;
        const char* line;
    } cases[] = {{"1", 2, "PINGBASE CRITICAL - timeout in the connect on data source pg_silent: no answer within 1.000 s"},
                 {"1:warning", 1, "PINGBASE WARNING - timeout in the connect on data source pg_silent: no answer within 1.000 s"},
                 {"1:unknown", 3, "PINGBASE UNKNOWN - timeout in the connect on data source pg_silent: no answer within 1.000 s"},
                 {"1:ok", 0, "PINGBASE OK - timeout in the connect on data source pg_silent: no answer within 1.000 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        const ProcessResult r = Run(settings, {"-t", c.timeout});
        EXPECT_EQ(r.out.substr(0, std::string(c.line).size()), c.line) << r.out;
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(Probe, PluginLineWhenReady)
{
    // A decimal comma in the environment must not reach the performance data.
    const ProcessResult r = RunProbe({servers.Settings("Quendorix.ini", servers.Pg())},
                                     {servers.OdbcEnv()[0], servers.OdbcEnv()[1], servers.OdbcEnv()[2],
                                      {"LC_ALL", "de_DE.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}});
    const std::regex line("PINGBASE OK - 3 clients, data source pg_ok, [0-9]+\\.[0-9]{3} s \\| "
                          "time=[0-9]+\\.[0-9]{3}s;;;0 connect=[0-9]+\\.[0-9]{3}s;;;0 count=[0-9]+\\.[0-9]{3}s;;;0 "
                          "clients=3;;;0\n");
    EXPECT_TRUE(std::regex_match(r.out, line)) << r.out;
    EXPECT_EQ(r.status, 0);
}

// The configuration library is loaded by the probe to explain a driver
// failure, never at its start: there it would come before the driver's own
// libraries in every symbol search the driver makes (the dynamic loader
// names each library it loads, and who asked for it, when LD_DEBUG=files).
TEST_F(Probe, TheConfigurationLibraryIsLoadedOnlyForTheExplanation)
{
    const struct {
        const char* why;
        std::string settings;
        bool explained;
    } cases[] = {
        {"ready", servers.Pg(), false},
        {"a closed port", servers.Pg("pg_down"), false},
        {"a data source that is not defined", servers.Pg("no_such_dsn"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::pair<std::string, std::string>> env = servers.OdbcEnv();
        env.emplace_back("LD_DEBUG", "files");
        const ProcessResult r = RunProbe({servers.Settings("Quendorix.ini", c.settings), "--format", "json"}, env);
        // Whether the loader loaded the library in the way given: needed by
        // the probe (its start-up list), or loaded at run time (by the probe
        // or, in a sanitizer's build, by the sanitizer's dlopen on its
        // behalf). A driver that needs it is not a run-time load.
        const auto loaded = [&r](const std::string& how) {
            std::istringstream lines(r.err);
            for (std::string line; std::getline(lines, line);)
                if (line.find("file=libodbcinst.so") != std::string::npos && line.find(how) != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_NE(r.err.find("file=libodbc.so"), std::string::npos) << "no loader's report: " << r.err;
        EXPECT_FALSE(loaded("needed by " PINGBASE_PROBE_EXE " ")) << r.err;
        EXPECT_EQ(loaded("dynamically loaded by "), c.explained) << r.err;
        const nlohmann::json j = ParseJson(r.out);
        EXPECT_EQ(j.contains("dataSourceLookup"), c.explained) << r.out;
    }
}

TEST_F(Probe, PluginLineForAFailure)
{
    const struct {
        const char* why;
        std::string settings;
        std::string line;   // a regular expression of the whole output
    } cases[] = {
        {"a wrong password", ConnectFile("pg_ok", servers.env["PG_USER"], "wrong-password"),
         "PINGBASE CRITICAL - login failed on data source pg_ok \\(SQLSTATE 08001, native [0-9]+\\): "
         "[^|\n]*password authentication failed[^|\n]* \\| time=[0-9.]+s;;;0 connect=[0-9.]+s;;;0\n"},
        // The driver manager's words, then where the name was looked for.
        {"a data source that is not defined", servers.Pg("no_such_dsn"),
         "PINGBASE CRITICAL - driver or data source not found on data source no_such_dsn \\(SQLSTATE IM002, native 0\\): "
         "[^|\n;]*Data source name not found[^|\n;]*; data source \"no_such_dsn\" looked for among the user data sources "
         "\\([^)]+\\) and the system data sources \\([^)]+\\): not found in either "
         "\\| time=[0-9.]+s;;;0 connect=[0-9.]+s;;;0\n"},
        {"no client table", ConnectFile("lite_noschema", "u", "any-password"),
         "PINGBASE CRITICAL - count statement refused on data source lite_noschema \\(SQLSTATE [0-9A-Z]{5}, native -?[0-9]+\\): "
         "[^|\n]*no such table[^|\n]* \\| time=[0-9.]+s;;;0 connect=[0-9.]+s;;;0 count=[0-9.]+s;;;0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = Run(c.settings);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.line))) << r.out;
        EXPECT_EQ(r.status, 2);
    }
}

TEST_F(Probe, ThresholdsFilledIntoThePerformanceData)
{
    const ProcessResult r = Run(servers.Pg(), {"-w", "5", "-c", "~:10", "--clients-warning", "1:", "--clients-critical", "@0"});
    EXPECT_NE(r.out.find(" | time="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("s;5;~:10;0 connect="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" clients=3;1:;@0;0\n"), std::string::npos) << r.out;
}

TEST_F(Probe, RangeSyntaxAgainstTheState)
{
    // The client table holds 3 rows; each range is given as the warning.
    const struct {
        const char* range;
        int state;
        const char* why;
    } cases[] = {
        {"3", 0, "3 lies in 0..3"},
        {"2", 1, "3 lies outside 0..2"},
        {"3:", 0, "3 is not below 3"},
        {"4:", 1, "3 is below 4"},
        {"~:3", 0, "no lower end, 3 not above 3"},
        {"~:2", 1, "no lower end, 3 above 2"},
        {"2:4", 0, "inside a closed range"},
        {"4:5", 1, "outside a closed range"},
        {"@2:4", 1, "@: inside alerts"},
        {"@4:5", 0, "@: outside does not"},
        {"@3:3", 1, "@: the ends belong to the range"},
        {"-1:2.5", 1, "negative and decimal ends"},
        {"0:", 0, "open upper end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Run(servers.Pg(), {"--clients-warning", c.range}).status, c.state) << c.range;
    }
    // The same on the time, and critical before warning.
    EXPECT_EQ(Run(servers.Pg(), {"-w", "0.000001"}).status, 1);
    EXPECT_EQ(Run(servers.Pg(), {"-c", "0.000001"}).status, 2);
    EXPECT_EQ(Run(servers.Pg(), {"-w", "0.000001", "-c", "0.000001"}).status, 2);
    EXPECT_EQ(Run(servers.Pg(), {"-w", "~:100"}).status, 0);
    EXPECT_EQ(Run(servers.Pg(), {"--clients-warning", "2", "--clients-critical", "2"}).status, 2);
}

TEST(ProbeUsage, BadRangesAndOptionsAreUnknown)
{
    const struct {
        std::vector<std::string> args;
        const char* why;
        std::string problem = "";   // the whole reason, where the text is the probe's own
    } cases[] = {
        {{"-w", ""}, "an empty range", "-w,--warning: not a range: \"\" (10, 10:, ~:10, 10:20 or @10:20)"},
        {{"-w", "@"}, "an @ without a range", "-w,--warning: not a range: \"@\" (10, 10:, ~:10, 10:20 or @10:20)"},
        {{"-w", "5:1"}, "start above end", "-w,--warning: not a range: \"5:1\" (10, 10:, ~:10, 10:20 or @10:20)"},
        {{"-w", "1e3"}, "no scientific notation"},
        {{"-w", "1,5"}, "no decimal comma"},
        {{"-c", "abc"}, "not a number", "-c,--critical: not a range: \"abc\" (10, 10:, ~:10, 10:20 or @10:20)"},
        {{"--clients-warning", "~"}, "a lone ~"},
        {{"-t", "0"}, "a timeout of nothing", "--timeout: timeout \"0\": seconds from 0.001 to 3600 expected"},
        {{"-t", "5:sometimes"}, "an unknown timeout state",
         "--timeout: timeout \"5:sometimes\": the state is critical, warning, unknown or ok"},
        {{"--format", "xml"}, "an unknown format"},
        {{"--format", "1"}, "a format by the number of a table entry"},
        {{"--format", "JSON"}, "a format's name is lower case"},
        {{"--wait", "-1"}, "a negative wait"},
        {{"--bogus"}, "an unknown option"},
        {{"--interval", "2"}, "an interval without a wait has no effect"},
        {{"--label", "a=b"}, "a label outside prometheus and checkmk has no effect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args{"/nonexistent/Quendorix.ini"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProbe(args, {});
        EXPECT_EQ(r.status, 3);
        // Standard output only: a monitoring core shows standard error first.
        EXPECT_EQ(r.out.rfind("PINGBASE UNKNOWN - ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        EXPECT_EQ(r.err, "");
        // The parser's own words stay inside it.
        for (const char* internal : {"FAILED", "{", "->", "Check "})
            EXPECT_EQ(r.out.find(internal), std::string::npos) << r.out;
        if (!c.problem.empty()) {
            EXPECT_EQ(r.out, "PINGBASE UNKNOWN - " + c.problem + "\n");
        }
    }
    // The other formats: the reason on standard error, nothing on standard
    // output, wherever --format stands.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/nonexistent/Quendorix.ini", "--bogus", "--format", "json"},
          {"/nonexistent/Quendorix.ini", "--format=prometheus", "-t", "x"},
          {"/nonexistent/Quendorix.ini", "--format", "json", "-v"}}) {
        const ProcessResult r = RunProbe(args, {});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("pingbase-probe: ", 0), 0u) << r.err;
    }
    // The timeout's bounds themselves are taken: the check runs (on a file that is not there).
    for (const char* timeout : {"0.001", "3600"}) {
        const ProcessResult r = RunProbe({"/nonexistent/Quendorix.ini", "--format", "json", "-t", timeout}, {});
        EXPECT_EQ(ParseJson(r.out)["stage"], "settings") << timeout << ": " << r.err;
    }
    // STATE names in any case.
    const ProcessResult upper = RunProbe({"/nonexistent/Quendorix.ini", "-t", "10:UNKNOWN"}, {});
    EXPECT_EQ(upper.out.rfind("PINGBASE UNKNOWN - the settings file cannot be opened: ", 0), 0u) << upper.out;
    // An output file that cannot be made: nothing is checked, nothing written.
    const ProcessResult output = RunProbe({"/nonexistent/Quendorix.ini", "--output", "/nonexistent/folder/x.prom"}, {});
    EXPECT_EQ(output.status, 3);
    EXPECT_EQ(output.out.rfind("PINGBASE UNKNOWN - ", 0), 0u) << output.out;
    EXPECT_NE(output.out.find("/nonexistent/folder/x.prom"), std::string::npos) << output.out;
    const ProcessResult version = RunProbe({"--version"}, {});
    EXPECT_EQ(version.out, "pingbase-probe " + std::string(PINGBASE_VERSION) + (sizeof(void*) == 8 ? " (64-bit)\n" : " (32-bit)\n"));
    EXPECT_EQ(RunProbe({"-V"}, {}).out, version.out);
    EXPECT_EQ(version.status, 0);
    const ProcessResult help = RunProbe({"-h"}, {});
    EXPECT_NE(help.out.find("--clients-critical"), std::string::npos);
    EXPECT_EQ(help.status, 0);
    // The whole text: every option with the kind of value it takes.
    EXPECT_EQ(RunProbe({"--help"}, {}).out,
              "Checks that the database of a settings file can be reached and its client table counted, as\n"
              "pingbase does, and reports it for monitoring systems (plugin), scripts and container health checks\n"
              "(json), Prometheus (prometheus), Checkmk's local checks (checkmk) or PRTG's EXE/Script Advanced\n"
              "sensor (prtg).\n"
              "Usage: pingbase-probe [OPTIONS] SETTINGS-FILE...\n"
              "\n"
              "Positionals:\n"
              "  SETTINGS-FILE TEXT ... REQUIRED\n"
              "                              the settings file, as pingbase reads it; in the prometheus, checkmk and "
              "zabbix-discovery formats one or more\n"
              "\n"
              "Options:\n"
              "  -h,--help                   Print this help message and exit\n"
              "  -V,--version                Display program version information and exit\n"
              "  --format FORMAT             plugin (default), json, prometheus, checkmk (local checks), prtg "
              "(EXE/Script Advanced) or zabbix-discovery\n"
              "  -t,--timeout SECONDS[:STATE]\n"
              "                              one deadline for the whole check (default 10); STATE: the plugin state of a "
              "timeout, critical (default), warning, unknown or ok\n"
              "  -w,--warning RANGE          warning threshold on the total time in seconds\n"
              "  -c,--critical RANGE         critical threshold on the total time in seconds\n"
              "  --clients-warning RANGE     warning threshold on the number of clients\n"
              "  --clients-critical RANGE    critical threshold on the number of clients\n"
              "  --wait SECONDS              repeat the check until it succeeds or this many seconds passed\n"
              "  --interval SECONDS          seconds between the attempts of --wait (default 1)\n"
              "  --output FILE               write the report to FILE, replaced atomically\n"
              "  --show-user                 name the user, in every format (else the driver's messages show it as asterisks)\n"
              "  -v,--verbose                plugin: the long output with the account and every diagnostic record; -vv with the settings file's lookups too\n"
              "  --label NAME=VALUE          prometheus: a label of your own on every series; checkmk: in every service name (repeatable)\n"
              "\n");
    // Without a settings file argument, in json: no json, the reason on standard error.
    const ProcessResult r = RunProbe({"--format", "json"}, {});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

TEST_F(Probe, PasswordNeverAndUserOnlyWhenAsked)
{
    const std::string user = servers.env["PG_USER"];
    const std::string password = servers.env["PG_PASSWORD"];
    // A wrong password whose driver message names the user.
    const std::string wrong = "wrong" + password.substr(0, 10);
    for (const std::string& settings : {servers.Pg(), ConnectFile("pg_ok", user, wrong)}) {
        for (const char* format : {"plugin", "json", "prometheus"}) {
            SCOPED_TRACE(format);
            const ProcessResult r = Run(settings, {"--format", format});
            for (const std::string& secret : {password, wrong, user}) {
                EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
                EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
            }
        }
        const nlohmann::json j = ParseJson(Run(settings, {"--format", "json", "--show-user"}).out);
        EXPECT_EQ(j["user"], user);
        // Asked for, the plugin names the user too, and so does the driver's message.
        const ProcessResult plugin = Run(settings, {"--show-user"});
        EXPECT_NE(plugin.out.find("data source pg_ok, user " + user), std::string::npos) << plugin.out;
        EXPECT_EQ(plugin.out.find("******"), std::string::npos) << plugin.out;
        EXPECT_EQ(plugin.out.find(password), std::string::npos) << plugin.out;
    }
}

// An entry that answers every lookup and holds the password gives it as
// the data source or the user too: the probe then shows neither, nor any
// driver message (they quote them), and two passwords of the same length
// read alike.
TEST_F(Probe, APasswordThatAnswersEveryLookupIsNeverShown)
{
    const std::string user = servers.env["PG_USER"];
    const struct {
        const char* why;
        std::string settings;
        std::string secret;
    } cases[] = {
        // The catch-all entry first: it answers SQLSERVER, LOGIN and PASS.
        {"the data source and user lookups answered by the PASS entry",
         Entry("PASS", "pg_ok", "DB", 0) + ConnectFile("pg_ok", user, "x"), "pg_ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        for (const char* format : {"plugin", "json", "prometheus"}) {
            const ProcessResult r = Run(c.settings, {"--format", format, "--show-user"});
            EXPECT_EQ(r.out.find(c.secret), std::string::npos) << format << ": " << r.out;
            EXPECT_EQ(r.err.find(c.secret), std::string::npos) << r.err;
        }
    }
    // Digits aside (timings), the same text for two passwords of one length.
    const std::regex digits("[0-9]+");
    const std::string a = Run(ConnectFile("pg_ok", user, "a"), {}).out;
    const std::string q = Run(ConnectFile("pg_ok", user, "q"), {}).out;
    EXPECT_EQ(std::regex_replace(a, digits, "N"), std::regex_replace(q, digits, "N"));
}

namespace {

// An output with what differs from run to run (timings, the moment of the
// check) replaced.
std::string WithoutTimings(const std::string& text)
{
    static const std::regex moments("[0-9]+\\.[0-9]+|\"checkedAt\":\"[^\"]*\"");
    return std::regex_replace(text, moments, "N");
}

// Letters that are in no message of the driver's but by chance.
std::string RandomText(size_t length)
{
    static std::mt19937 random{std::random_device{}()};
    std::string text;
    while (text.size() < length)
        text += static_cast<char>('A' + random() % 26);
    return text;
}

} // namespace

// Whether a driver's message is withheld is an answer too: for two wrong
// passwords of one length, every output is the same bytes, whatever their
// text. The passwords that a naive comparison tells: the user name, a
// digit or a part of the server's address, a word of the driver's
// message, the data source name; short and long (from 8 characters the
// password is compared with the message).
TEST_F(Probe, TwoWrongPasswordsOfOneLengthReadAlike)
{
    const std::string longSource = "pg_longsource";
    const std::string odbcIni = servers.dir.Write("long.ini", ReadFileText(servers.odbcIni) + "\n[" + longSource
        + "]\nDriver=pingbase-postgresql\nServername=127.0.0.1\nPort=" + servers.env.at("PG_PORT") + "\nDatabase=qxdb\n");
    std::vector<std::pair<std::string, std::string>> env = servers.OdbcEnv();
    env[0].second = odbcIni;
    const std::string shortUser = servers.env.at("PG_USER");
    const std::string longUser = "qxlonguser1";
    const struct {
        const char* why;
        std::string dataSource;
        std::string user;
        std::string password;
    } cases[] = {
        {"the user name, short", "pg_ok", shortUser, shortUser},
        {"the user name, long", longSource, longUser, longUser},
        {"a part of the user name, long", longSource, longUser, "longuser1"},
        {"a digit of the address", "pg_ok", shortUser, "1"},
        {"the address, long", longSource, longUser, "127.0.0.1"},
        {"a part of the address, long", longSource, longUser, "127.0.0."},
        {"a word of the driver's message, short", "pg_ok", shortUser, "failed"},
        {"the data source name, short", "pg_ok", shortUser, "pg_ok"},
        {"the data source name, long", longSource, longUser, longSource},
    };
    const std::vector<std::vector<std::string>> runs = {
        {"--format", "plugin"}, {"--format", "json"}, {"--format", "prometheus"}, {"-v"}, {"-vv"},
        {"-vv", "--show-user"}, {"--format", "json", "--show-user"}, {"--format", "prometheus", "--show-user"},
    };
    const auto outputs = [&](const std::string& dataSource, const std::string& user, const std::string& password) {
        const std::string path = servers.Settings("Quendorix.ini", ConnectFile(dataSource, user, password));
        std::vector<std::string> texts;
        const ProcessResult explain = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"}, env);
        EXPECT_NE(explain.out.find("[connect] SQLSTATE "), std::string::npos) << explain.out;
        texts.push_back(WithoutTimings(explain.out + explain.err));
        for (std::vector<std::string> args : runs) {
            args.insert(args.begin(), path);
            const ProcessResult r = RunProbe(args, env);
            EXPECT_NE(r.status, 0) << r.out;
            texts.push_back(WithoutTimings(r.out + r.err));
        }
        return texts;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string other = RandomText(c.password.size());
        const std::vector<std::string> told = outputs(c.dataSource, c.user, c.password);
        const std::vector<std::string> random = outputs(c.dataSource, c.user, other);
        for (size_t i = 0; i < told.size(); ++i)
            EXPECT_EQ(told[i], random[i]) << "run " << i << " against the password " << other;
        // The long ones still show the driver's words.
        const bool compared = c.password.size() >= 8;
        EXPECT_EQ(told[1].find("password authentication failed") != std::string::npos, compared) << told[1];
    }
}

// -vv without --show-user: the lookups show the user as asterisks, as the
// driver's message does, and no format names it, also in the report of an
// attempt of --wait, which a child makes.
TEST_F(Probe, TheLookupsNameTheUserOnlyWhenAsked)
{
    const std::string user = "qxlonguser1";
    const std::string path = servers.Settings("Quendorix.ini", ConnectFile("pg_ok", user, "wrong-password"));
    for (const bool wait : {false, true}) {
        for (const char* format : {"plugin", "json", "prometheus"}) {
            SCOPED_TRACE(std::string(format) + (wait ? " with --wait" : ""));
            // -v is for the plugin only: the other formats have no lookups, and name the user only when asked.
            const bool plugin = std::string(format) == "plugin";
            std::vector<std::string> args = {path, "--format", format};
            if (plugin)
                args.push_back("-vv");
            // A refused login retries until the wait ends; 1 s leaves a
            // sanitized build on a loaded machine room for its first attempt.
            if (wait)
                args.insert(args.end(), {"--wait", "1"});
            const ProcessResult hidden = RunProbe(args, servers.OdbcEnv());
            EXPECT_EQ(hidden.out.find(user), std::string::npos) << hidden.out;
            EXPECT_EQ(hidden.err.find(user), std::string::npos) << hidden.err;
            args.push_back("--show-user");
            const ProcessResult shown = RunProbe(args, servers.OdbcEnv());
            EXPECT_NE(shown.out.find(user), std::string::npos) << shown.out;
            if (plugin) {
                EXPECT_NE(hidden.out.find("\"LOGIN\", taken for its key -> user \"***********\"\n"), std::string::npos)
                    << hidden.out;
                EXPECT_NE(hidden.out.find("for user \"***********\""), std::string::npos) << hidden.out;
                EXPECT_NE(shown.out.find("\"LOGIN\", taken for its key -> user \"" + user + "\"\n"), std::string::npos)
                    << shown.out;
            }
        }
    }
}

// Where the data source name was looked for: a data source whose driver
// library is missing, defined in the user file, the system file, both, or
// neither.
TEST(ProbeDataSource, WhereTheNameWasLookedForAndFound)
{
    const struct {
        const char* why;
        bool user;
        bool system;
        const char* words;
        int others;   // data sources defined before it, in each file
    } cases[] = {
        {"only a user data source", true, false,
         "found only among the user data sources (services see only system data sources)", 0},
        {"only a system data source", false, true, "found among the system data sources", 0},
        {"both", true, true, "found in both, the user's definition is used", 0},
        {"neither", false, false, "not found in either", 0},
        // Far more names than the driver manager's first buffer holds.
        {"a system data source after 800 others", false, true, "found among the system data sources", 800},
        {"a user data source after 800 others", true, false,
         "found only among the user data sources (services see only system data sources)", 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        std::string definition;
        for (int i = 0; i < c.others; ++i)
            definition += "[other_data_source_" + std::to_string(i) + "]\nDriver=/nonexistent/libother.so\n";
        definition += "[probe_dsn]\nDriver=/nonexistent/libprobe.so\n";
        const std::string userFile = dir.Write("user.ini", c.user ? definition : "");
        dir.Write("odbc.ini", c.system ? definition : "");
        dir.Write("odbcinst.ini", "");
        const std::string path = dir.Write("Quendorix.ini", ConnectFile("probe_dsn", "u", "p"));
        const std::vector<std::pair<std::string, std::string>> env = {
            {"ODBCINI", userFile}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}};
        const nlohmann::json j = ParseJson(RunProbe({path, "--format", "json"}, env).out);
        EXPECT_EQ(j["stage"], "driver");
        const nlohmann::json& l = j["dataSourceLookup"];
        EXPECT_EQ(l["userDataSource"], c.user);
        EXPECT_EQ(l["systemDataSource"], c.system);
        EXPECT_EQ(l["userFile"], userFile);
        EXPECT_EQ(l["systemFile"], dir.path + "/odbc.ini");
        EXPECT_EQ(l["driversFile"], dir.path + "/odbcinst.ini");
        EXPECT_EQ(l["driverLibrary"], c.user || c.system ? "/nonexistent/libprobe.so" : "");
        EXPECT_EQ(l["driverLibraryExists"], false);
        const ProcessResult plugin = RunProbe({path}, env);
        EXPECT_NE(plugin.out.find(c.words), std::string::npos) << plugin.out;
        EXPECT_NE(plugin.out.find("looked for among the user data sources (" + userFile + ") and the system data sources ("
                                  + dir.path + "/odbc.ini)"),
                  std::string::npos)
            << plugin.out;
    }
}

TEST(ProbeDataSource, TheExplanationNamesWhatIsMissing)
{
    const struct {
        const char* why;
        bool userFile;      // ODBCINI names a file that exists
        bool systemFile;    // ODBCSYSINI's folder holds an odbc.ini
        const char* definition;
        const char* drivers;
        const char* ending;   // the explanation after the two files
    } cases[] = {
        {"ODBCINI naming a missing file", false, true, "[probe_dsn]\nDriver=/nonexistent/libprobe.so\n", "",
         "found among the system data sources, driver \"/nonexistent/libprobe.so\", library "
         "/nonexistent/libprobe.so (missing)"},
        {"ODBCSYSINI without odbc.ini", true, false, "[probe_dsn]\nDriver=/nonexistent/libprobe.so\n", "",
         "found only among the user data sources (services see only system data sources), driver "
         "\"/nonexistent/libprobe.so\", library /nonexistent/libprobe.so (missing)"},
        {"a data source without Driver=", true, true, "[probe_dsn]\nServer=localhost\n", "",
         "found in both, the user's definition is used, no driver named"},
        {"a driver absent from odbcinst.ini", true, true, "[probe_dsn]\nDriver=AbsentDriver\n",
         "[OtherDriver]\nDriver=/nonexistent/libother.so\n",
         "found in both, the user's definition is used, driver \"AbsentDriver\", not defined in DIR/odbcinst.ini"},
        // The file is there: only its contents keep it from loading.
        {"a driver library that exists but is none", true, true, "[probe_dsn]\nDriver=DIR/notalib.so\n", "",
         "found in both, the user's definition is used, driver \"DIR/notalib.so\", library DIR/notalib.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const auto inDir = [&dir](std::string text) {
            for (size_t at; (at = text.find("DIR")) != std::string::npos;)
                text.replace(at, 3, dir.path);
            return text;
        };
        const std::string userFile = dir.path + "/user.ini";
        const std::string systemFile = dir.path + "/odbc.ini";
        if (c.userFile)
            dir.Write("user.ini", inDir(c.definition));
        if (c.systemFile)
            dir.Write("odbc.ini", inDir(c.definition));
        dir.Write("odbcinst.ini", c.drivers);
        dir.Write("notalib.so", "not a library\n");
        const std::string path = dir.Write("Quendorix.ini", ConnectFile("probe_dsn", "u", "p"));
        const nlohmann::json j = ParseJson(
            RunProbe({path, "--format", "json"}, {{"ODBCINI", userFile}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}}).out);
        EXPECT_EQ(j["stage"], "driver");
        EXPECT_EQ(j["dataSourceLookup"]["explanation"],
                  "data source \"probe_dsn\" looked for among the user data sources (" + userFile
                      + ") and the system data sources (" + systemFile + "): " + inDir(c.ending));
    }
}

TEST(ProbeDataSource, ADriverNamedInOdbcinstIsFollowedToItsLibrary)
{
    TempDir dir;
    dir.Write("odbc.ini", "[probe_dsn]\nDriver=ProbeDriver\n");
    dir.Write("odbcinst.ini", "[ProbeDriver]\nDriver=/nonexistent/libnamed.so\n");
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("probe_dsn", "u", "p"));
    const nlohmann::json j = ParseJson(
        RunProbe({path, "--format", "json"}, {{"ODBCINI", dir.path + "/none.ini"}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}}).out);
    EXPECT_EQ(j["stage"], "driver");
    EXPECT_EQ(j["dataSourceLookup"]["driver"], "ProbeDriver");
    EXPECT_EQ(j["dataSourceLookup"]["driverLibrary"], "/nonexistent/libnamed.so");
}

// A name that the report escapes (a bidirectional control) is looked up
// as the configuration spells it, not as the report shows it.
TEST(ProbeDataSource, ANameShownEscapedIsLookedUpAsItIs)
{
    TempDir dir;
    const std::string name = "probe\xE2\x80\xAE" "dsn";
    dir.Write("odbc.ini", "[" + name + "]\nDriver=/nonexistent/libprobe.so\n");
    dir.Write("odbcinst.ini", "");
    const std::string path = dir.Write("Quendorix.ini", ConnectFile(name, "u", "p"));
    const nlohmann::json j = ParseJson(
        RunProbe({path, "--format", "json"}, {{"ODBCINI", dir.path + "/none.ini"}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}}).out);
    EXPECT_EQ(j["stage"], "driver") << j.dump();
    EXPECT_EQ(j["dataSource"], "probe\\u202Edsn") << j.dump();
    EXPECT_EQ(j["dataSourceLookup"]["systemDataSource"], true) << j.dump();
    EXPECT_EQ(j["dataSourceLookup"]["driverLibrary"], "/nonexistent/libprobe.so") << j.dump();
}

// A bare library name that nothing loaded is no missing file: the driver
// manager searched for it, the probe cannot tell where.
TEST(ProbeDataSource, ABareLibraryNameThatNothingLoadedIsNotSaidToExist)
{
    TempDir dir;
    dir.Write("odbc.ini", "[probe_dsn]\nDriver=BareDriver\n");
    dir.Write("odbcinst.ini", "[BareDriver]\nDriver=libpingbase-absent.so\n");
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("probe_dsn", "u", "p"));
    const nlohmann::json j = ParseJson(
        RunProbe({path, "--format", "json"}, {{"ODBCINI", dir.path + "/none.ini"}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}}).out);
    EXPECT_EQ(j["stage"], "driver");
    const nlohmann::json& l = j["dataSourceLookup"];
    EXPECT_EQ(l["driverLibrary"], "libpingbase-absent.so");
    EXPECT_EQ(l["driverLibraryExists"], false);
    EXPECT_EQ(l["explanation"].get<std::string>().find("(missing)"), std::string::npos) << l["explanation"];
}

TEST_F(Probe, ADeadlineThatPassesWritesTheOutputFileWhole)
{
    // MariaDB's driver waits for the greeting past its login timeout: only
    // the tool's own deadline ends this check.
    const std::string output = servers.dir.path + "/pingbase.prom";
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const double started = now();
    const ProcessResult r = Run(ConnectFile("my_silent", "u", "p"), {"--format", "prometheus", "-t", "1", "--output", output});
    const double ended = now();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.seconds, 5.0);
    const std::string text = ReadFileText(output);
    const std::string instance = InstanceLabels(servers.dir.path + "/Quendorix.ini");
    EXPECT_NE(text.find("\npingbase_up{" + instance + "} 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pingbase_check_failure_info{" + instance + ",stage=\"timeout\",phase=\"connect\"} 1\n"),
              std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    // The time stamp is when the deadline passed, not when it was armed.
    const std::string stamp = "\npingbase_last_check_timestamp_seconds{" + instance + "} ";
    const size_t at = text.find(stamp);
    ASSERT_NE(at, std::string::npos);
    const double when = std::stod(text.substr(at + stamp.size()));
    EXPECT_GE(when, started + 0.9);
    EXPECT_LE(when, ended + 0.1);
    const ProcessResult listing = RunProcess({"ls", "-A", servers.dir.path});
    EXPECT_EQ(listing.out.find(".pingbase.prom"), std::string::npos) << listing.out;
}

TEST_F(Probe, AnAttemptIsBoundedByWhatRemainsOfTheWait)
{
    const ProcessResult r = Run(ConnectFile("my_silent", "u", "p"), {"--format", "json", "-t", "30", "--wait", "2"});
    const nlohmann::json j = ParseJson(r.out);
    EXPECT_EQ(j["stage"], "timeout");
    EXPECT_EQ(j["attempts"], 1);
    EXPECT_GE(r.seconds, 1.9);
    EXPECT_LT(r.seconds, 5.0);
}

TEST(ProbeDataSource, ExplainConnectSaysWhereAsWell)
{
    TempDir dir;
    dir.Write("user.ini", "[probe_dsn]\nDriver=/nonexistent/libprobe.so\n");
    dir.Write("odbc.ini", "");
    dir.Write("odbcinst.ini", "");
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("probe_dsn", "u", "p"));
    const ProcessResult r = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"},
                                       {{"ODBCINI", dir.path + "/user.ini"}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}});
    EXPECT_NE(r.out.find("\n  where      data source \"probe_dsn\" looked for among the user data sources (" + dir.path
                         + "/user.ini) and the system data sources (" + dir.path
                         + "/odbc.ini): found only among the user data sources (services see only system data sources), "
                           "driver \"/nonexistent/libprobe.so\", library /nonexistent/libprobe.so (missing)\n"),
              std::string::npos)
        << r.out;
    // A data source that is found and whose driver loads says nothing of it.
    const ProcessResult down = RunProcess({PINGBASE_SETTINGS_EXE, "explain", dir.Write("down.ini", ConnectFile("pg_down", "u", "p")), "--connect"},
                                          {{"ODBCINI", PINGBASE_TESTDB "/odbc.ini"}, {"ODBCSYSINI", PINGBASE_TESTDB}, {"PINGBASE_KEY", UNSET}});
    EXPECT_EQ(down.out.find("  where "), std::string::npos) << down.out;
    // Where it points, from its odbc.ini entry: the attributes that name the
    // server, never a password attribute.
    dir.Write("user.ini", "[probe_dsn]\nDriver=/nonexistent/libprobe.so\nServername=db.invalid\nPort=6543\n"
                          "Database=qxd\nPassword=odbc-secret\nPWD=odbc-secret\nUID=qxuser\n");
    const ProcessResult pointed = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"},
                                             {{"ODBCINI", dir.path + "/user.ini"}, {"ODBCSYSINI", dir.path},
                                              {"PINGBASE_KEY", UNSET}});
    EXPECT_NE(pointed.out.find("\n  points at  Servername=db.invalid, Port=6543, Database=qxd\n"), std::string::npos)
        << pointed.out;
    EXPECT_EQ(pointed.out.find("odbc-secret"), std::string::npos) << pointed.out;
}

TEST_F(Probe, ADeadlineInTheCountOfALockedTable)
{
    const auto& e = servers.env;
    const std::vector<std::string> psql{e.at("PG_BIN") + "/psql", "-X", "-q", "-tA", "-h", e.at("PG_SOCKET"), "-p",
                                        e.at("PG_PORT"), "-U", "postgres", "-d", "qxprobelock"};
    // The lock lasts as long as psql's session, which waits for more input.
    const int locker = StartProcess(psql, "BEGIN;\nLOCK TABLE qxsystem.qxs112mnd IN ACCESS EXCLUSIVE MODE;\n");
    std::vector<std::string> held = psql;
    held.insert(held.end(), {"-c", "SELECT count(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                                   "WHERE d.datname = 'qxprobelock' AND l.mode = 'AccessExclusiveLock' AND l.granted"});
    bool locked = false;
    for (int i = 0; i < 100 && !locked; ++i) {
        locked = RunProcess(held).out == "1\n";
        if (!locked)
            usleep(100000);
    }
    // How slowly the machine runs the probe right now (a refused connect,
    // before and after): the time bounds below grow by it, not by luck.
    const std::string quick = ConnectFile("pg_down", "u", "p");
    double startup = Run(quick, {"--format", "json"}).seconds;
    ProcessResult r, plugin, waited;
    if (locked) {
        r = Run(servers.Pg("pg_probelock"), {"--format", "json", "-t", "2"});
        plugin = Run(servers.Pg("pg_probelock"), {"-t", "1"});
        // An attempt in a child: the child gives the driver the same -t
        // (and a second), so the probe's deadline, not the driver's own
        // timeout, ends the count.
        waited = Run(servers.Pg("pg_probelock"), {"--format", "json", "-t", "3", "--wait", "3", "--interval", "0.1"});
    }
    StopProcess(locker);
    ASSERT_TRUE(locked);
    startup = std::max(startup, Run(quick, {"--format", "json"}).seconds);
    const nlohmann::json j = ParseJson(r.out);
    EXPECT_EQ(j["stage"], "timeout");
    // The step that waited is named: not the connect, which was quick.
    EXPECT_EQ(j["phase"], "count");
    EXPECT_EQ(j["message"].get<std::string>().rfind("timeout in the count on data source pg_probelock: the count waited ",
                                                      0), 0u) << r.out;
    EXPECT_NE(j["message"].get<std::string>().find(" s: a lock?"), std::string::npos) << r.out;
    EXPECT_EQ(plugin.out.rfind("PINGBASE CRITICAL - timeout in the count on data source pg_probelock: the count waited ", 0),
              0u) << plugin.out;
    EXPECT_TRUE(j["seconds"]["connect"].is_number());
    EXPECT_GT(j["seconds"]["count"].get<double>(), 1.0) << r.out;
    EXPECT_GE(j["seconds"]["total"].get<double>(), 1.9) << r.out;
    EXPECT_LT(j["seconds"]["total"].get<double>(), 2.1 + startup) << r.out << "a quick run took " << startup << " s";
    EXPECT_EQ(j["pingbaseStatus"], 255);
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.seconds, 4.0 + startup);
    const nlohmann::json w = ParseJson(waited.out);
    EXPECT_EQ(w["stage"], "timeout") << waited.out;
    EXPECT_EQ(w["phase"], "count") << waited.out;
    EXPECT_EQ(w["attempts"], 1) << waited.out;
    EXPECT_GT(w["seconds"]["count"].get<double>(), 2.0) << waited.out;
}

TEST(ProbeSettings, ThePluginLineSaysWhatIsWrongWithTheFile)
{
    TempDir dir;
    const std::string folder = dir.path + "/folder.ini";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string user = RunProcess({"id", "-un"}).out;
    user.pop_back();
    const struct {
        std::string settings;   // "" for a path that is no file, kFolder for a folder
        std::string line;
        int status;
    } cases[] = {
        {"", "PINGBASE UNKNOWN - the settings file cannot be opened: ", 3},
        // Opening a folder for reading succeeds: the probe says what it is.
        {kFolder, "PINGBASE UNKNOWN - the settings file cannot be opened: " + folder + ": not a regular file (running as "
                      + user + ")\n", 3},
        {Entry("LOGIN", "u") + Entry("PASS", "p"),
         "PINGBASE CRITICAL - no data source name (SQLSERVER or NET8) in the settings file\n", 2},
        {ConnectFile(std::string(24, 'd'), "u", "p"),
         "PINGBASE CRITICAL - the data source name in the settings file has more than 23 characters\n", 2},
        {ConnectFile("d", std::string(24, 'u'), "p"),
         "PINGBASE CRITICAL - the user in the settings file has more than 23 characters\n", 2},
        {ConnectFile("d", "u", std::string(24, 'p')),
         "PINGBASE CRITICAL - the password in the settings file has more than 23 characters\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = c.settings.empty()      ? dir.path + "/absent.ini"
                                 : c.settings == kFolder ? folder
                                                         : dir.Write("Quendorix.ini", c.settings);
        const ProcessResult r = RunProbe({path}, {{"PINGBASE_KEY", UNSET}});
        EXPECT_EQ(r.out.substr(0, c.line.size()), c.line) << r.out;
        EXPECT_EQ(r.status, c.status);
    }
}

// One state in every format: a crossed threshold makes the json status and
// exit and the prometheus state what the plugin says, on the real empty
// client table and the real full one.
TEST_F(Probe, ThresholdsGiveOneStateInEveryFormat)
{
    const struct {
        const char* why;
        std::string settings;
        std::vector<std::string> thresholds;
        int pluginStatus;
        const char* words;        // the crossed threshold, in the plugin line and the json message
        const char* status;       // json
        int exitStatus;           // json and prometheus
        const char* state;        // prometheus
        const char* dataSource;
    } cases[] = {
        {"an empty table below a critical 1:", servers.Pg("pg_empty"), {"--clients-critical", "1:"}, 2,
         "0 clients outside 1:", "critical", 1, "2", "pg_empty"},
        {"three clients below a warning 5:", servers.Pg(), {"--clients-warning", "5:", "--clients-critical", "1:"}, 1,
         "3 clients outside 5:", "warning", 0, "1", "pg_ok"},
        {"three clients inside a critical @2:4", servers.Pg(), {"--clients-critical", "@2:4"}, 2,
         "3 clients inside 2:4", "critical", 1, "2", "pg_ok"},
        {"a total over a warning ~:0.000001", servers.Pg(), {"-w", "~:0.000001"}, 1, "total ", "warning", 0, "1",
         "pg_ok"},
        {"within every threshold", servers.Pg(), {"--clients-critical", "1:", "-c", "60"}, 0, "", "ok", 0, "0",
         "pg_ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult plugin = Run(c.settings, c.thresholds);
        EXPECT_EQ(plugin.status, c.pluginStatus) << plugin.out;
        EXPECT_NE(plugin.out.find(std::string(" - ") + c.words), std::string::npos) << plugin.out;
        std::vector<std::string> args = c.thresholds;
        args.insert(args.end(), {"--format", "json"});
        const ProcessResult json = Run(c.settings, args);
        const nlohmann::json j = ParseJson(json.out);
        EXPECT_EQ(j["status"], c.status) << json.out;
        EXPECT_EQ(j["ok"], c.exitStatus == 0) << json.out;
        EXPECT_EQ(j["stage"], nullptr);
        EXPECT_EQ(json.status, c.exitStatus);
        if (*c.words != '\0') {
            EXPECT_EQ(j["message"].get<std::string>().rfind(c.words, 0), 0u) << json.out;
        }
        args.back() = "prometheus";
        const ProcessResult metrics = Run(c.settings, args);
        EXPECT_NE(metrics.out.find("\npingbase_state{" + InstanceLabels(servers.dir.path + "/Quendorix.ini")
                                   + "} " + c.state + "\n"),
                  std::string::npos) << metrics.out;
        EXPECT_EQ(metrics.status, c.exitStatus);
    }
}

// json is json: the driver's own line break and tab come back as such once
// decoded, and the report says when and by which version it was made.
TEST_F(Probe, JsonCarriesTheDriversTextAndWhenItChecked)
{
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const double before = now();
    const ProcessResult r = Run(servers.Pg("pg_down"), {"--format", "json"});
    const double after = now();
    const nlohmann::json j = ParseJson(r.out);
    const std::string message = j["message"];
    // psqlODBC: "...Connection refused\n\tIs the server running on that host..."
    EXPECT_NE(message.find("Connection refused\n\tIs the server running"), std::string::npos) << r.out;
    EXPECT_EQ(message.find("\\"), std::string::npos) << r.out;
    EXPECT_EQ(j["phase"], "connect");
    EXPECT_EQ(j["status"], "critical");
    EXPECT_EQ(j["version"], PINGBASE_VERSION);
    const std::string at = j["checkedAt"];
    ASSERT_TRUE(std::regex_match(at, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z")))
        << at;
    std::tm utc{};
    ASSERT_NE(strptime(at.c_str(), "%Y-%m-%dT%H:%M:%S", &utc), nullptr);
    const double stamp = static_cast<double>(timegm(&utc));
    EXPECT_GE(stamp, std::floor(before));
    EXPECT_LE(stamp, after);
}

// The total is a series of its own, not a phase beside its parts, and a
// failure without a SQLSTATE carries no empty label.
TEST_F(Probe, PrometheusTotalApartFromThePhases)
{
    const std::string path = servers.dir.path + "/Quendorix.ini";
    const std::string instance = InstanceLabels(path);
    const ProcessResult up = Run(servers.Pg(), {"--format", "prometheus"});
    EXPECT_NE(up.out.find("\npingbase_check_duration_seconds{" + instance + "} 0."), std::string::npos) << up.out;
    EXPECT_NE(up.out.find("\npingbase_check_phase_duration_seconds{" + instance + ",phase=\"connect\"} "),
              std::string::npos);
    EXPECT_NE(up.out.find("\npingbase_check_phase_duration_seconds{" + instance + ",phase=\"count\"} "),
              std::string::npos);
    EXPECT_EQ(up.out.find("total"), std::string::npos) << up.out;
    const ProcessResult settings = Run(Entry("LOGIN", "u") + Entry("PASS", "p"), {"--format", "prometheus"});
    EXPECT_NE(settings.out.find("\npingbase_check_failure_info{" + InstanceLabels(path)
                                + ",stage=\"settings\",phase=\"settings\"} 1\n"),
              std::string::npos) << settings.out;
    EXPECT_EQ(settings.out.find("sqlstate"), std::string::npos) << settings.out;
    EXPECT_EQ(settings.out.find("pingbase_check_phase_duration_seconds"), std::string::npos) << settings.out;
}

// Several files, each with its own deadline: one that hangs ends the run
// with a report that still holds the instances checked before it.
TEST_F(Probe, ADeadlineInTheSecondFileKeepsTheFirstsSeries)
{
    const std::string good = servers.Settings("good.ini", servers.Pg());
    const std::string hung = servers.Settings("hung.ini", ConnectFile("my_silent", "u", "p"));
    const std::string output = servers.dir.path + "/pingbase.prom";
    const ProcessResult r = RunProbe({good, hung, "--format", "prometheus", "-t", "1", "--output", output},
                                     servers.OdbcEnv());
    EXPECT_EQ(r.status, 1);
    const std::string text = ReadFileText(output);
    EXPECT_NE(text.find("\npingbase_up{" + InstanceLabels(good) + "} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npingbase_up{" + InstanceLabels(hung) + "} 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npingbase_clients{" + InstanceLabels(good) + "} 3\n"), std::string::npos) << text;
}

// No size of report makes up a result: 500 files under long paths (a
// report of megabytes), and one file with a 10,000-character label, are
// each a real check; a deadline that passes with such a label still says
// it whole. (A last word of fixed room made the instances past it timeouts
// at once, without a check.)
TEST_F(Probe, NoSizeOfReportMakesUpATimeout)
{
    std::string folder = servers.dir.path;
    for (char c = 'a'; c < 'e'; ++c) {
        folder += "/" + std::string(200, c);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    const std::string settings = servers.Pg();
    std::vector<std::string> args;
    for (int i = 0; i < 500; ++i)
        args.push_back(servers.Settings(folder.substr(servers.dir.path.size() + 1) + "/" + std::to_string(i) + ".ini",
                                        settings));
    args.insert(args.end(), {"--format", "prometheus", "-t", "20"});
    const ProcessResult many = RunProbe(args, servers.OdbcEnv());
    EXPECT_EQ(many.status, 0) << many.err;
    for (int i = 0; i < 500; ++i) {
        const std::string path = folder + "/" + std::to_string(i) + ".ini";
        EXPECT_NE(many.out.find("\npingbase_up{" + InstanceLabels(path) + "} 1\n"), std::string::npos) << path;
    }
    EXPECT_EQ(many.out.find("timeout"), std::string::npos);

    const std::string label = "a=" + std::string(10000, 'v');
    const std::string labelled = "\",a=\"" + std::string(10000, 'v') + "\"}";
    const struct {
        const char* why;
        std::string settings;
        std::string up;   // the line of pingbase_up after the labels
        int status;
    } cases[] = {
        {"a database that answers", servers.Pg(), labelled + " 1\n", 0},
        {"a silent server, its deadline's report", ConnectFile("my_silent", "u", "p"), labelled + " 0\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = Run(c.settings, {"--format", "prometheus", "-t", "1", "--label", label});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.up), std::string::npos) << r.out.substr(0, 300);
    }
}

// The account this test runs as, as the system names it: "root (uid 0)".
std::string ThisAccount()
{
    std::string name = RunProcess({"id", "-un"}).out;
    std::string uid = RunProcess({"id", "-u"}).out;
    name.pop_back();
    uid.pop_back();
    return name + " (uid " + uid + ")";
}

// -v: the first line as without it, then the account the check ran as
// (the user data sources and files it sees) and every diagnostic record of
// the failed step with the driver's own line breaks; -vv adds the lookups
// as explain shows them. The same through the attempts of --wait, whose
// children run as the same account.
TEST_F(Probe, VerboseLongOutput)
{
    const std::string password = servers.env["PG_PASSWORD"];
    const std::string settings = ConnectFile("pg_down", servers.env["PG_USER"], password);
    const ProcessResult quick = Run(settings, {});
    EXPECT_EQ(quick.out.find("Account:"), std::string::npos) << quick.out;
    const std::string first = quick.out.substr(0, quick.out.find(" | "));
    // Long enough for whole attempts on this machine (sanitizers, two cores).
    const std::string waitSeconds = std::to_string(1 + 10 * quick.seconds);
    for (const std::vector<std::string>& wait : {std::vector<std::string>{}, {"--wait", waitSeconds, "--interval", "0.1"}}) {
        std::vector<std::string> args = wait;
        args.push_back("-v");
        const ProcessResult v = Run(settings, args);
        EXPECT_EQ(v.status, 2);
        const size_t end = v.out.find('\n');
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(v.out.rfind(first, 0), 0u) << v.out;
        const std::string rest = v.out.substr(end + 1);
        EXPECT_EQ(rest.rfind("Account: " + ThisAccount() + "\nconnect: SQLSTATE 08001, native 101:\n  ", 0), 0u) << v.out;
        // psqlODBC's two lines, as it broke them, the tab kept.
        EXPECT_NE(rest.find("Connection refused\n  \tIs the server running"), std::string::npos) << v.out;
        EXPECT_EQ(rest.find('|'), std::string::npos) << v.out;
        EXPECT_EQ(rest.find("Lookups"), std::string::npos) << v.out;
        args.back() = "-vv";
        const ProcessResult vv = Run(settings, args);
        EXPECT_NE(vv.out.find("\nLookups (empty section, client 0, as pingbase asks):\n  SQLSERVER  lines 1-2, key "
                              "\"SQLSERVER\", taken for its key -> data source \"pg_down\"\n"),
                  std::string::npos) << vv.out;
        EXPECT_NE(vv.out.find("\n  PASS       lines 5-6, key \"PASS\", taken for its key -> password "
                              + std::string(password.size(), '*')),
                  std::string::npos) << vv.out;
        EXPECT_EQ(vv.out.find(password), std::string::npos);
    }
}

// A settings file that the monitoring user may not read says why and as
// whom, in every format: run as nagios where the test runs as root (the
// user Icinga runs checks as), else as the test's own user on a file it
// cannot read.
TEST_F(Probe, AnUnreadableSettingsFileSaysWhyAndAsWhom)
{
    const std::string path = servers.Settings("Quendorix.ini", servers.Pg());
    std::vector<std::string> prefix;
    std::string who;
    std::string account = ThisAccount();
    std::string probe = PINGBASE_PROBE_EXE;
    if (getuid() == 0) {
        const ProcessResult nagios = RunProcess({"id", "-u", "nagios"});
        if (nagios.status != 0)
            GTEST_SKIP() << "no nagios user to run as";
        prefix = {"runuser", "-u", "nagios", "--"};
        who = "nagios";
        account = "nagios (uid " + nagios.out.substr(0, nagios.out.size() - 1) + ")";
        // Its folder is the test's own (0700): open the way, not the file.
        probe = ProbeForAnotherUser(servers.dir.path);
        ASSERT_NE(probe, "");
    } else {
        chmod(path.c_str(), 0);
        who = RunProcess({"id", "-un"}).out;
        who.pop_back();
    }
    const std::string reason = "Permission denied (running as " + who + ")";
    const auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {"env", "-u", "PINGBASE_KEY", probe, path});
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    };
    const ProcessResult plugin = run({});
    EXPECT_EQ(plugin.out, "PINGBASE UNKNOWN - the settings file cannot be opened: " + path + ": " + reason + "\n");
    EXPECT_EQ(plugin.status, 3);
    const nlohmann::json j = ParseJson(run({"--format", "json"}).out);
    EXPECT_EQ(j["message"], "the settings file cannot be opened: " + reason);
    EXPECT_EQ(j["status"], "unknown");
    // Whose rights the check had: the account in full, as explain names it.
    EXPECT_EQ(j["account"], account);
    const ProcessResult metrics = run({"--format", "prometheus"});
    EXPECT_NE(metrics.out.find(",stage=\"settings\",phase=\"settings\",reason=\"" + reason + "\"} 1\n"), std::string::npos)
        << metrics.out;
}

// A file named twice, in any spelling, is one instance in every format:
// checked once and reported once, where it was first named. A link to it
// is a file of its own: the name given is the instance (so a second report
// where a format has room for several, a usage error where it has not).
TEST_F(Probe, AFileNamedTwiceIsOneInstanceInEveryFormat)
{
    const std::string folder = servers.dir.path;
    const std::string path = servers.Settings("q.ini", servers.Pg());
    const std::string link = folder + "/link.ini";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    const auto matches = [](const std::string& text, const char* pattern) {
        std::vector<std::string> found;
        const std::regex re(pattern);
        for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
            found.push_back((*it)[1]);
        return found;
    };
    using Names = std::function<std::vector<std::string>(const std::string&)>;
    const struct {
        const char* format;
        Names names;                 // each instance the report names
        std::string first;           // how it names the file
        bool several;                // room for several files in one report
    } cases[] = {
        {"plugin", [&](const std::string& out) { return matches(out, "(?:^|\n)PINGBASE (OK) - "); }, "OK", false},
        {"json", [&](const std::string& out) { return matches(out, "(?:^|\n)\\{.*\"status\":\"(ok)\""); }, "ok", false},
        {"prtg", [&](const std::string& out) { return matches(out, "(?:^|\n)\\{\"prtg\":\\{\"(result)\""); }, "result",
         false},
        {"prometheus", [&](const std::string& out) { return matches(out, "\npingbase_up\\{settings=\"([^\"]*)\"\\}"); },
         path, true},
        {"checkmk", [&](const std::string& out) { return matches(out, "(?:^|\n)0 \"pingbase ([^\"]*)\""); }, path, true},
        // The files as named, for the check items' own command lines.
        {"zabbix-discovery", [&](const std::string& out) { return matches(out, "\\{\"\\{#SETTINGS\\}\":\"([^\"]*)\"\\}"); },
         "q.ini", true},
    };
    const std::vector<std::string> spellings = {"q.ini", "./q.ini", folder + "/.//q.ini", path};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<std::string> argv = {PINGBASE_PROBE_EXE, "--format", c.format};
        argv.insert(argv.end(), spellings.begin(), spellings.end());
        const ProcessResult once = RunProcess(argv, servers.OdbcEnv(), "", folder);
        EXPECT_EQ(once.status, 0) << once.out << once.err;
        EXPECT_EQ(c.names(once.out), std::vector<std::string>{c.first}) << once.out;

        argv.push_back("link.ini");
        const ProcessResult linked = RunProcess(argv, servers.OdbcEnv(), "", folder);
        if (c.several) {
            EXPECT_EQ(linked.status, 0) << linked.out << linked.err;
            EXPECT_EQ(c.names(linked.out).size(), 2u) << linked.out;
        } else {
            EXPECT_EQ(linked.status, 3) << linked.out << linked.err;
            EXPECT_NE((linked.out + linked.err).find("several settings files"), std::string::npos) << linked.out;
        }
    }
}

// A deadline the probe cannot arm is its own failure, UNKNOWN in every
// format with the system's reason, and its step is not made: the watchdog
// thread of the settings file's read refused by the user's process limit,
// the connect's timer by a limit of no queued signals. (Both were
// timeouts, OK with -t 10:ok.)
TEST_F(Probe, ADeadlineThatCannotBeArmedIsUnknown)
{
    const std::string settings = servers.Settings("Quendorix.ini", servers.Pg());
    const std::string probe = ProbeForAnotherUser(servers.dir.path);
    ASSERT_NE(probe, "");
    const struct {
        const char* why;
        std::vector<std::string> limit;
        const char* phase;
    } limits[] = {
        {"no thread for the settings file's read", WithNoProcessToSpare(), "settings"},
        {"no timer for the connect", {"prlimit", "--sigpending=0", "--"}, "connect"},
    };
    for (const auto& l : limits) {
        SCOPED_TRACE(l.why);
        std::vector<std::string> command = l.limit;
        command.insert(command.end(), {probe, settings, "-t", "10:ok"});
        ExpectTheProbesOwnFailure(
            command, "the check could not be made: cannot arm the deadline of -t: Resource temporarily unavailable",
            l.phase, servers.OdbcEnv());
    }
}
