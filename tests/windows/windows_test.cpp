// The Windows executables, cross-built with mingw-w64, run as a Windows user
// would run them: under wine, whose odbc32 hands the calls on to this
// machine's unixODBC and so reaches the tests' own servers.
#include "cli_cases.h"
#include "process.h"
#include "settings_text.h"
#include "silent_listener.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

namespace {

// A Windows console program's text mode writes every line feed as CR LF.
std::string OnConsole(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// wine hands only the low 8 bits of the 32-bit status to the shell, and a
// status whose low byte is 0 as 1.
int ThroughWine(int status)
{
    const int low = status & 0xFF;
    return status != 0 && low == 0 ? 1 : low;
}

std::string WinePrefix()
{
    std::string prefix = ReadFileText(PINGBASE_WINE_STATE "/prefix");
    while (!prefix.empty() && std::isspace(static_cast<unsigned char>(prefix.back())))
        prefix.pop_back();
    return prefix;
}

// Runs a Windows executable in folder, with the data sources of odbcDir.
// A run still going after a minute is killed: far beyond any deadline here.
ProcessResult RunWindows(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& folder, const std::string& odbcDir,
                         const std::string& input = "",
                         const std::vector<std::pair<std::string, std::string>>& extraEnv = {})
{
    std::vector<std::string> argv{PINGBASE_WINE, exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> env{{"WINEPREFIX", WinePrefix()},
                                                         {"WINEDEBUG", "-all"},
                                                         {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                                                         // wine reads the arguments and file names in
                                                         // the locale's encoding: UTF-8, so that any
                                                         // name passes.
                                                         {"LC_ALL", "C.UTF-8"},
                                                         {"ODBCINI", odbcDir + "/odbc.ini"},
                                                         {"ODBCSYSINI", odbcDir},
                                                         {"PINGBASE_KEY", UNSET}};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    CapturedProcess child = StartCaptured(argv, env, input, folder);
    return FinishCaptured(child, 60);
}

class WindowsExecutable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(WinePrefix().empty()) << "the wine prefix was not created";
    }
    // A Quendorix.ini whose data source, through the MariaDB driver, is the
    // listener that never speaks; the folder's own odbc.ini defines it.
    void WriteSilentMariaDbSettings(const SilentListener& listener)
    {
        dir.Write("odbc.ini", "[my_hang]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n"
                              "Server=127.0.0.1\nPort=" + std::to_string(listener.Port()) + "\n");
        dir.Write("odbcinst.ini", "");
        dir.Write("Quendorix.ini", ConnectFile("my_hang", "qxuser", "secret"));
    }
    TempDir dir;
};

} // namespace

TEST(WindowsBuild, ImportsOnlyWindowsOwnLibraries)
{
    const std::set<std::string> allowed = {"KERNEL32.DLL", "MSVCRT.DLL", "ODBC32.DLL"};
    for (const char* exe : {PINGBASE_WIN_EXE, PINGBASE_WIN_SETTINGS_EXE, PINGBASE_WIN_PROBE_EXE}) {
        SCOPED_TRACE(exe);
        const ProcessResult r = RunProcess({PINGBASE_MINGW_OBJDUMP, "-p", exe});
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> imports;
        std::istringstream lines(r.out);
        const std::string marker = "DLL Name: ";
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(marker);
            if (at == std::string::npos)
                continue;
            std::string name = line.substr(at + marker.size());
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            imports.insert(name);
        }
        EXPECT_EQ(imports, allowed);
    }
}

TEST_F(WindowsExecutable, CommandLineCases)
{
    PrepareCliFolder(dir.path);
    for (const CliCase& c : kCliCases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = RunWindows(PINGBASE_WIN_EXE, c.args, dir.path, dir.path);
        EXPECT_EQ(r.out, OnConsole(c.out));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, ThroughWine(c.status));
    }
}

TEST_F(WindowsExecutable, EncryptGivesTheSameStoredValuesAsTheLinuxBuild)
{
    std::string texts = "p1\nexactly8\n\n";
    for (size_t length = 1; length <= 96; length += 19)
        texts += std::string(length, static_cast<char>('a' + length % 26)) + "\n";
    const ProcessResult native = RunProcess({PINGBASE_SETTINGS_EXE, "encrypt"}, {{"PINGBASE_KEY", UNSET}}, texts);
    ASSERT_EQ(native.status, 0);
    const ProcessResult windows = RunWindows(PINGBASE_WIN_SETTINGS_EXE, {"encrypt"}, dir.path, dir.path, texts);
    EXPECT_EQ(windows.out, OnConsole(native.out));
    EXPECT_EQ(windows.err, "");
    EXPECT_EQ(windows.status, 0);
}

// The MariaDB driver waits for the server's greeting without a limit; the
// deadline's thread writes the banner's successor itself (CR LF as the
// console's text mode) and ends the process with TerminateProcess.
TEST_F(WindowsExecutable, LoginDeadlineEndsTheMariaDbDriverAtASilentServer)
{
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    WriteSilentMariaDbSettings(listener);
    // wine's own start-up comes before the first ODBC call.
    const double startup = RunWindows(PINGBASE_WIN_EXE, {"absent.ini"}, dir.path, dir.path).seconds;
    const ProcessResult r = RunWindows(PINGBASE_WIN_EXE, {"Quendorix.ini", "/D"}, dir.path, dir.path, "",
                                       {{"PINGBASE_LOGIN_TIMEOUT", "1"}});
    EXPECT_EQ(r.out, OnConsole(kBanner) + "Connect Error: -1");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 99);
    EXPECT_GE(r.seconds, 2.9);
    EXPECT_LT(r.seconds, startup + 3.0 + 1.0);
}

// explain --connect keeps the same deadline; its last word comes in the
// console's text mode like the rest of its report.
TEST_F(WindowsExecutable, ExplainConnectSaysTheConnectRanOutOfTime)
{
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    WriteSilentMariaDbSettings(listener);
    const ProcessResult r = RunWindows(PINGBASE_WIN_SETTINGS_EXE, {"explain", "Quendorix.ini", "--connect"}, dir.path,
                                       dir.path, "", {{"PINGBASE_LOGIN_TIMEOUT", "1"}});
    const std::string tail = OnConsole("Connection (as pingbase makes it):\n  connect    timed out after 3 s\n"
                                       "  pingbase will end with exit status 99\n");
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.out.find('\n'), r.out.find("\r\n") + 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_GE(r.seconds, 2.9);
}

// Folder names beyond the ANSI code page: Cyrillic and CJK; and an ANSI one,
// which the narrow arguments could always hold, for the unchanged case.
const char* const kFolderNames[] = {"Дом", "数据", "Müller"};

TEST_F(WindowsExecutable, SettingsToolReadsAFileInAFolderOfAnyName)
{
    for (const char* name : kFolderNames) {
        SCOPED_TRACE(name);
        ASSERT_EQ(mkdir((dir.path + "/" + name).c_str(), 0700), 0);
        dir.Write(std::string(name) + "/Quendorix.ini", ConnectFile("pg_ok", "qxuser", "secret"));
        const ProcessResult r =
            RunWindows(PINGBASE_WIN_SETTINGS_EXE, {"explain", std::string(name) + "\\Quendorix.ini"}, dir.path, dir.path);
        EXPECT_NE(r.out.find(": 6 lines, 3 entries\r\n"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("user \"qxuser\""), std::string::npos) << r.out;
    }
}

class WindowsAgainstPostgres : public WindowsExecutable {
protected:
    void SetUp() override
    {
        WindowsExecutable::SetUp();
        servers = LoadServers(PINGBASE_TESTDB);
        ASSERT_FALSE(servers["PG_PORT"].empty()) << "the database servers were not started";
    }

    ProcessResult Check(const std::string& settings)
    {
        dir.Write("Quendorix.ini", settings);
        return RunWindows(PINGBASE_WIN_EXE, {"Quendorix.ini"}, dir.path, PINGBASE_TESTDB);
    }

    std::map<std::string, std::string> servers;
};

TEST_F(WindowsAgainstPostgres, CountsThreeClients)
{
    const ProcessResult r = Check(ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    EXPECT_EQ(r.out, OnConsole(kOk3));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 100);
}

// The runtime's printf must take the 64-bit count as it is.
TEST_F(WindowsAgainstPostgres, CountsBeyond32Bits)
{
    const ProcessResult r = Check(ConnectFile("pg_big", servers["PG_USER"], servers["PG_PASSWORD"]));
    EXPECT_EQ(r.out, OnConsole("Check DB - Connect OK (Mandant: 5000000000)\n"
                               "************************************************************\n"));
    EXPECT_EQ(r.status, 100);
}

// The deadline's thread writes the count's line with the console's CR LF.
TEST_F(WindowsAgainstPostgres, QueryDeadlineEndsAMariaDbCountOnALockedTable)
{
    // The lock lasts as long as the session; the user lock only tells this
    // test that the table lock is held.
    const std::vector<std::string> root{"mariadb", "--no-defaults", "--socket=" + servers["MY_SOCKET"], "-uroot", "-N"};
    const int locker = StartProcess(root, "LOCK TABLES QXSYSTEM.QXS112MND WRITE;\n"
                                          "SELECT GET_LOCK('pingbase_wine_table_locked', 0);\n");
    std::vector<std::string> query = root;
    query.insert(query.end(), {"-e", "SELECT IS_USED_LOCK('pingbase_wine_table_locked') IS NOT NULL"});
    bool locked = false;
    for (int i = 0; i < 500 && !locked; ++i) {
        locked = RunProcess(query).out == "1\n";
        if (!locked)
            usleep(20000);
    }
    ProcessResult r;
    if (locked) {
        dir.Write("Quendorix.ini", ConnectFile("my_ok", servers["MY_USER"], servers["MY_PASSWORD"]));
        r = RunWindows(PINGBASE_WIN_EXE, {"Quendorix.ini"}, dir.path, PINGBASE_TESTDB, "",
                       {{"PINGBASE_QUERY_TIMEOUT", "1"}});
    }
    StopProcess(locker);
    ASSERT_TRUE(locked);
    EXPECT_EQ(r.out, "Read Count von Qxsystem.Qxs122Mnd Error: -1\r\n");
    EXPECT_EQ(r.status, ThroughWine(-1));
    EXPECT_GE(r.seconds, 2.9);
    EXPECT_LT(r.seconds, 4.0);
}

// Settings files written on Windows have CR LF line ends.
TEST_F(WindowsAgainstPostgres, ReadsACrLfSettingsFile)
{
    const ProcessResult r = Check(OnConsole(ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"])));
    EXPECT_EQ(r.out, OnConsole(kOk3));
    EXPECT_EQ(r.status, 100);
}

TEST_F(WindowsAgainstPostgres, WrongPassword)
{
    const ProcessResult r = Check(ConnectFile("pg_ok", servers["PG_USER"], "wrong-password"));
    EXPECT_EQ(r.out, "Connect Error: -1");
    EXPECT_EQ(r.status, 99);
}

TEST_F(WindowsAgainstPostgres, UserWithoutReadRightGetsTheNativeCode)
{
    const ProcessResult r = Check(ConnectFile("pg_ok", servers["PG_NOREAD_USER"], servers["PG_NOREAD_PASSWORD"]));
    std::string lf = r.out;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    const int native = NativeCode(lf);
    ASSERT_NE(native, 0) << r.out;
    EXPECT_EQ(r.out, OnConsole(lf));
    // Windows ends with the native code itself (100 would read as success,
    // so it becomes -1); wine passes on its low byte.
    EXPECT_EQ(r.status, ThroughWine(native == 100 ? -1 : native));
}

// The path reaches the file in any folder: the count of 3 shows it was read.
TEST_F(WindowsAgainstPostgres, ReadsASettingsFileInAFolderOfAnyName)
{
    for (const char* name : kFolderNames) {
        SCOPED_TRACE(name);
        ASSERT_EQ(mkdir((dir.path + "/" + name).c_str(), 0700), 0);
        dir.Write(std::string(name) + "/Quendorix.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
        const ProcessResult r =
            RunWindows(PINGBASE_WIN_EXE, {std::string(name) + "\\Quendorix.ini", "/D"}, dir.path, PINGBASE_TESTDB);
        EXPECT_EQ(r.out, OnConsole(kBanner + kOk3));
        EXPECT_EQ(r.status, 100);
    }
}

// pingbase-probe.exe: the plugin line and the json object, as a Windows
// monitoring agent or script would read them.
class WindowsProbe : public WindowsAgainstPostgres {
protected:
    ProcessResult Probe(const std::string& settings, std::vector<std::string> args = {})
    {
        dir.Write("Quendorix.ini", settings);
        args.insert(args.begin(), "Quendorix.ini");
        return RunWindows(PINGBASE_WIN_PROBE_EXE, args, dir.path, PINGBASE_TESTDB);
    }
};

TEST_F(WindowsProbe, PluginLine)
{
    ProcessResult r = Probe(ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    const std::regex ok("PINGBASE OK - 3 clients, data source pg_ok, [0-9]+\\.[0-9]{3} s \\| time=[0-9.]+s;;;0 "
                        "connect=[0-9.]+s;;;0 count=[0-9.]+s;;;0 clients=3;;;0\r\n");
    EXPECT_TRUE(std::regex_match(r.out, ok)) << r.out;
    EXPECT_EQ(r.status, 0);
    r = Probe(ConnectFile("pg_ok", servers["PG_USER"], "wrong-password"));
    EXPECT_EQ(r.out.rfind("PINGBASE CRITICAL - login failed on data source pg_ok (SQLSTATE 08001", 0), 0u) << r.out;
    EXPECT_EQ(r.status, 2);
    r = Probe(ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]), {"-w", "0.000001"});
    EXPECT_EQ(r.out.rfind("PINGBASE WARNING - total ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" s outside 0.000001; 3 clients, data source pg_ok, "), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
}

TEST_F(WindowsProbe, JsonForTheStages)
{
    const struct {
        const char* why;
        std::string settings;
        const char* stage;   // nullptr: ready
        int pingbaseStatus;
    } cases[] = {
        {"ready", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]), nullptr, 100},
        {"a wrong password", ConnectFile("pg_ok", servers["PG_USER"], "wrong-password"), "login", 99},
        {"a closed port", ConnectFile("pg_down", servers["PG_USER"], "x"), "network", 99},
        {"a user without the read right", ConnectFile("pg_ok", servers["PG_NOREAD_USER"], servers["PG_NOREAD_PASSWORD"]),
         "query", 1},
        {"a data source that is not defined", ConnectFile("no_such_dsn", "u", "p"), "driver", 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = Probe(c.settings, {"--format", "json"});
        ASSERT_GE(r.out.size(), 2u);
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["ok"], c.stage == nullptr);
        if (c.stage != nullptr) {
            EXPECT_EQ(j["stage"], c.stage) << r.out;
        }
        EXPECT_EQ(j["pingbaseStatus"], c.pingbaseStatus);
        EXPECT_EQ(r.status, c.stage == nullptr ? 0 : 1);
        EXPECT_EQ(r.out.find(servers["PG_PASSWORD"]), std::string::npos);
    }
}

// Where the data source name was looked for, as wine's driver manager
// answers SQLDataSources for the user and the system scope.
TEST_F(WindowsProbe, WhereTheDataSourceWasFound)
{
    const struct {
        const char* why;
        bool user;
        bool system;
        const char* words;
    } cases[] = {
        {"only a user data source", true, false, "found only among the user data sources"},
        {"only a system data source", false, true, "found among the system data sources"},
        {"neither", false, false, "not found in either"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string definition = "[probe_dsn]\nDriver=/nonexistent/libprobe.so\n";
        dir.Write("user.ini", c.user ? definition : "");
        dir.Write("odbc.ini", c.system ? definition : "");
        dir.Write("odbcinst.ini", "");
        dir.Write("Quendorix.ini", ConnectFile("probe_dsn", "u", "p"));
        const ProcessResult r = RunProcess({PINGBASE_WINE, PINGBASE_WIN_PROBE_EXE, "Quendorix.ini", "--format", "json"},
                                           {{"WINEPREFIX", WinePrefix()},
                                            {"WINEDEBUG", "-all"},
                                            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                                            {"ODBCINI", dir.path + "/user.ini"},
                                            {"ODBCSYSINI", dir.path},
                                            {"PINGBASE_KEY", UNSET}},
                                           "", dir.path);
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["stage"], "driver");
        EXPECT_EQ(j["dataSourceLookup"]["userDataSource"], c.user);
        EXPECT_EQ(j["dataSourceLookup"]["systemDataSource"], c.system);
        EXPECT_NE(j["dataSourceLookup"]["explanation"].get<std::string>().find(c.words), std::string::npos) << r.out;
    }
}

// --wait under Windows: each attempt in a child process that the probe ends
// when its time is up, so that a server that never answers costs one
// attempt, not the run; a ready server answers through the same path.
TEST_F(WindowsProbe, AWaitOutlastsAHungAttempt)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    dir.Write("odbc.ini", ReadFileText(std::string(PINGBASE_TESTDB) + "/odbc.ini")
                              + "\n[pg_silent]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
                                "Servername=127.0.0.1\nPort=" + std::to_string(silent.Port()) + "\nDatabase=qxdb\n");
    dir.Write("odbcinst.ini", "");
    const auto run = [&](const std::string& settings, const std::vector<std::string>& args) {
        dir.Write("Quendorix.ini", settings);
        std::vector<std::string> all{"Quendorix.ini", "--format", "json"};
        all.insert(all.end(), args.begin(), args.end());
        return RunWindows(PINGBASE_WIN_PROBE_EXE, all, dir.path, dir.path);
    };
    const ProcessResult ready = run(ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]), {"--wait", "20"});
    const nlohmann::json r = nlohmann::json::parse(ready.out);
    EXPECT_EQ(r["ok"], true) << ready.out;
    EXPECT_EQ(r["clients"], 3);
    EXPECT_EQ(r["attempts"], 1);
    // What starting the probe under wine costs on this machine, twice over.
    const double slack = 1.0 + 2 * ready.seconds;

    const ProcessResult hung = run(ConnectFile("pg_silent", "u", "p"), {"--wait", "4", "-t", "1", "--interval", "0.2"});
    const nlohmann::json h = nlohmann::json::parse(hung.out);
    EXPECT_EQ(h["stage"], "timeout") << hung.out;
    EXPECT_GE(h["attempts"].get<int>(), 2) << hung.out;
    EXPECT_EQ(hung.status, 1);
    EXPECT_LT(hung.seconds, 4.0 + slack) << hung.out;
}

// Two installations in one prometheus file, through the attempts of --wait:
// each instance told apart by its labels (the settings file's absolute
// Windows path among them), the file replaced whole.
TEST_F(WindowsProbe, SeveralInstancesInOneFileThroughAWait)
{
    dir.Write("Q.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    dir.Write("D.ini", ConnectFile("pg_down", servers["PG_USER"], "x"));
    const ProcessResult r = RunWindows(PINGBASE_WIN_PROBE_EXE,
                                       {"Q.ini", "D.ini", "--format", "prometheus", "--wait", "1", "--interval", "0.3",
                                        "--label", "site=b", "--output", "pingbase.prom"},
                                       dir.path, PINGBASE_TESTDB);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string text = ReadFileText(dir.path + "/pingbase.prom");
    std::string windowsFolder = "Z:" + dir.path;
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    std::string escaped;
    for (char c : windowsFolder)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(text.find("pingbase_up{data_source=\"pg_ok\",settings=\"" + escaped + "\\\\Q.ini\",site=\"b\"} 1"),
              std::string::npos) << text;
    EXPECT_NE(text.find("pingbase_up{data_source=\"pg_down\",settings=\"" + escaped + "\\\\D.ini\",site=\"b\"} 0"),
              std::string::npos) << text;
    EXPECT_EQ(FolderNames(dir.path).count("pingbase.prom"), 1u);
    for (const std::string& name : FolderNames(dir.path))
        EXPECT_EQ(name.find(".pingbase.prom"), std::string::npos) << name;
}
