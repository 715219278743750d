// The whole check through the real unixODBC driver manager and real drivers,
// against the servers that servers.sh started for this test run.
#include "process.h"
#include "settings_text.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

class RealDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        servers = LoadServers(PINGBASE_TESTDB);
        // The generated data sources only, never the system's.
        setenv("ODBCINI", PINGBASE_TESTDB "/odbc.ini", 1);
        setenv("ODBCSYSINI", PINGBASE_TESTDB, 1);
        unsetenv("PINGBASE_KEY");
        ASSERT_FALSE(servers["PG_PORT"].empty()) << "the database servers were not started";
    }

    ProcessResult Check(const std::string& settings, const std::vector<std::string>& args = {},
                        const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        const std::string path = dir.Write("Quendorix.ini", settings);
        std::vector<std::string> argv{PINGBASE_EXE, path};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, env);
    }

    std::string Pg(const std::string& dsn = "pg_ok")
    {
        return ConnectFile(dsn, servers["PG_USER"], servers["PG_PASSWORD"]);
    }

    std::map<std::string, std::string> servers;
    TempDir dir;
};

} // namespace

TEST_F(RealDatabase, PostgresCountsThreeClients)
{
    const ProcessResult r = Check(Pg());
    EXPECT_EQ(r.out, kOk3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 100);
}

TEST_F(RealDatabase, PostgresWithSwitchPrintsTheBannerFirst)
{
    const ProcessResult r = Check(Pg(), {"/D"});
    EXPECT_EQ(r.out.substr(0, 57), "\n*******************************************************\n");
    EXPECT_EQ(r.out.size(), 394 + kOk3.size());   // the nine banner texts, then the verdict
    EXPECT_EQ(r.out.substr(r.out.size() - kOk3.size()), kOk3);
    EXPECT_EQ(r.status, 100);
}

TEST_F(RealDatabase, PostgresEmptyTableCountsZero)
{
    const ProcessResult r = Check(Pg("pg_empty"));
    EXPECT_EQ(r.out, "Check DB - Connect OK (Mandant: 0)\n"
                     "************************************************************\n");
    EXPECT_EQ(r.status, 100);
}

TEST_F(RealDatabase, PostgresWrongPassword)
{
    const ProcessResult r = Check(ConnectFile("pg_ok", servers["PG_USER"], "wrong-password"));
    EXPECT_EQ(r.out, "Connect Error: -1");
    EXPECT_EQ(r.status, 99);
}

TEST_F(RealDatabase, PostgresUserWithoutReadRightGetsTheNativeCode)
{
    const ProcessResult r = Check(ConnectFile("pg_ok", servers["PG_NOREAD_USER"], servers["PG_NOREAD_PASSWORD"]));
    const int native = NativeCode(r.out);
    EXPECT_NE(native, 0) << r.out;
    // psqlODBC reports server errors with the native code 1, which passes.
    EXPECT_EQ(r.status, native >= 1 && native <= 255 && native != 97 && native != 99 && native != 100 ? native : 255);
}

TEST_F(RealDatabase, PostgresServerDownFailsAtOnce)
{
    const ProcessResult r = Check(Pg("pg_down"));
    EXPECT_EQ(r.out, "Connect Error: -1");
    EXPECT_EQ(r.status, 99);
    EXPECT_LT(r.seconds, 10.0);
}

TEST_F(RealDatabase, UnknownDataSource)
{
    const ProcessResult r = Check(Pg("no_such_dsn"));
    EXPECT_EQ(r.out, "Connect Error: -1");
    EXPECT_EQ(r.status, 99);
}

TEST_F(RealDatabase, MariaDbCountsThreeClients)
{
    const ProcessResult r = Check(ConnectFile("my_ok", servers["MY_USER"], servers["MY_PASSWORD"]));
    EXPECT_EQ(r.out, kOk3);
    EXPECT_EQ(r.status, 100);
}

TEST_F(RealDatabase, MariaDbUserWithoutSelectRight)
{
    const ProcessResult r = Check(ConnectFile("my_ok", servers["MY_NOREAD_USER"], servers["MY_NOREAD_PASSWORD"]));
    EXPECT_EQ(r.out, "Fehler bei der Statementausfuehrung SQLCountQxs112Mnd.  sqlcode: 1142\n"
                     "Read Count von Qxsystem.Qxs122Mnd Error: 1142\n");
    // 1142 does not fit 8 bits; its low byte (118) is not the code either.
    EXPECT_EQ(r.status, 255);
}

TEST_F(RealDatabase, SqliteWithoutTheSchemaFailsInTheExecution)
{
    const ProcessResult r = Check(ConnectFile("lite_noschema", "any", "any"));
    EXPECT_EQ(r.out, "Fehler bei der Statementausfuehrung SQLCountQxs112Mnd.  sqlcode: 1\n"
                     "Read Count von Qxsystem.Qxs122Mnd Error: 1\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(RealDatabase, Net8IsTheFallbackForAMissingSqlserver)
{
    const std::string settings = Entry("NET8", "pg_ok") + Entry("LOGIN", servers["PG_USER"])
        + Entry("PASS", servers["PG_PASSWORD"]);
    EXPECT_EQ(Check(settings).out, kOk3);
}

TEST_F(RealDatabase, Net8IsNotConsultedWhenSqlserverHasAValue)
{
    const std::string settings = Entry("SQLSERVER", "pg_ok") + Entry("NET8", "pg_down")
        + Entry("LOGIN", servers["PG_USER"]) + Entry("PASS", servers["PG_PASSWORD"]);
    EXPECT_EQ(Check(settings).status, 100);
}

TEST_F(RealDatabase, ClientZeroEntryAnswersTheLookupsAfterIt)
{
    // The entry keyed OTHER has client 0, so it answers the PASS lookup
    // before the real (wrong) PASS entry is reached.
    const std::string settings = Entry("SQLSERVER", "pg_ok") + Entry("LOGIN", servers["PG_USER"])
        + Entry("OTHER", servers["PG_PASSWORD"], "DB", 0) + Entry("PASS", "wrong-password");
    EXPECT_EQ(Check(settings).status, 100);
}

TEST_F(RealDatabase, CrLfSettingsFile)
{
    std::string settings = Pg();
    std::string crlf;
    for (char c : settings) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const ProcessResult r = Check(crlf);
    EXPECT_EQ(r.out, kOk3);
}

// Standard input redirected from a file is a link to a regular file, so
// "pingbase /dev/stdin < Quendorix.ini" keeps working; from a pipe it is a
// FIFO, which is refused like any other.
TEST_F(RealDatabase, DevStdinRedirectedFromAFileIsRead)
{
    const std::string path = dir.Write("Quendorix.ini", Pg());
    ProcessResult r = RunProcess({"bash", "-c", "exec \"$0\" /dev/stdin < \"$1\"", PINGBASE_EXE, path}, {}, "", "", 60);
    EXPECT_EQ(r.out, kOk3);
    EXPECT_EQ(r.status, 100);
    r = RunProcess({PINGBASE_EXE, "/dev/stdin"}, {}, Pg(), "", 60);
    EXPECT_EQ(r.out, "ERROR: QUENDORIX.INI existiert nicht");
    EXPECT_EQ(r.status, 97);
}

TEST_F(RealDatabase, LoginTimeoutEndsAServerThatNeverAnswers)
{
    // The kernel completes the handshake on a listening socket; nobody ever
    // answers the driver's start-up message.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string ini = dir.Write("hang.ini", "[pg_hang]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
                                                  "Servername=127.0.0.1\nPort=" + std::to_string(ntohs(address.sin_port))
                                                  + "\nDatabase=qxdb\n");
    const ProcessResult r = Check(Pg("pg_hang"), {}, {{"ODBCINI", ini}, {"PINGBASE_LOGIN_TIMEOUT", "2"}});
    close(listener);
    EXPECT_EQ(r.out, "Connect Error: -1");
    EXPECT_EQ(r.status, 99);
    EXPECT_LT(r.seconds, 3.0);
}

TEST_F(RealDatabase, QueryTimeoutEndsACountOnALockedTable)
{
    const std::string psql = servers["PG_BIN"] + "/psql";
    const std::vector<std::string> lockArgs{psql, "-X", "-q", "-h", servers["PG_SOCKET"], "-p", servers["PG_PORT"],
                                            "-U", "postgres", "-d", "qxempty"};
    const pid_t locker = StartProcess(lockArgs, "BEGIN;\nLOCK TABLE qxsystem.qxs112mnd IN ACCESS EXCLUSIVE MODE;\n"
                                                "SELECT pg_sleep(60);\n");
    // Wait until the lock is held.
    bool locked = false;
    for (int i = 0; i < 100 && !locked; ++i) {
        std::vector<std::string> query = lockArgs;
        query.insert(query.end(), {"-A", "-t", "-c",
                                   "SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' "
                                   "AND relation = 'qxsystem.qxs112mnd'::regclass"});
        locked = RunProcess(query).out == "1\n";
        if (!locked)
            usleep(100000);
    }
    ASSERT_TRUE(locked);
    const ProcessResult r = Check(Pg("pg_empty"), {}, {{"PINGBASE_QUERY_TIMEOUT", "2"}});
    StopProcess(locker);
    EXPECT_NE(NativeCode(r.out), 0) << r.out;
    EXPECT_NE(r.status, 100);
    EXPECT_GE(r.seconds, 1.5);
    EXPECT_LT(r.seconds, 4.0);
}

namespace {

ProcessResult SettingsTool(const std::vector<std::string>& args, const std::string& input = "")
{
    std::vector<std::string> argv{PINGBASE_SETTINGS_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {}, input);
}

} // namespace

TEST_F(RealDatabase, WrittenSettingsFileConnects)
{
    const ProcessResult written = SettingsTool({"write", "--dsn", "pg_ok", "--login", servers["PG_USER"]},
                                               servers["PG_PASSWORD"] + "\n");
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(Check(written.out).out, kOk3);
    const std::string path = dir.Write("explained.ini", written.out, 0600);
    const ProcessResult explained = SettingsTool({"explain", path, "--connect"});
    EXPECT_NE(explained.out.find("count      ok"), std::string::npos) << explained.out;
    EXPECT_NE(explained.out.find("3 clients"), std::string::npos);
    EXPECT_NE(explained.out.find("database   PostgreSQL"), std::string::npos);
    EXPECT_NE(explained.out.find("pingbase will end with exit status 100"), std::string::npos);
    EXPECT_EQ(explained.out.find(servers["PG_PASSWORD"]), std::string::npos);
    EXPECT_EQ(explained.status, 0);
}

TEST_F(RealDatabase, ExplainConnectShowsWhyTheConnectFailed)
{
    const std::string wrong = dir.Write("wrong.ini", ConnectFile("pg_ok", servers["PG_USER"], "wrong-password"), 0600);
    ProcessResult r = SettingsTool({"explain", wrong, "--connect"});
    // psqlODBC reports a refused password as 08001; other drivers say 28000 or 28P01.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\\[connect\\] SQLSTATE (08001|28000|28P01), native -?[0-9]+, "
                                                    "class (network or timeout|authentication): ")))
        << r.out;
    EXPECT_NE(r.out.find("pingbase will end with exit status 99"), std::string::npos);
    EXPECT_EQ(r.out.find("wrong-password"), std::string::npos);
    EXPECT_EQ(r.status, 1);

    const std::string missing = dir.Write("missing.ini", ConnectFile("no_such_dsn", "u", "p"), 0600);
    r = SettingsTool({"explain", missing, "--connect"});
    EXPECT_NE(r.out.find("[connect] SQLSTATE IM002, native 0, class data source not found: "), std::string::npos) << r.out;

    const std::string noread = dir.Write("noread.ini",
                                         ConnectFile("pg_ok", servers["PG_NOREAD_USER"], servers["PG_NOREAD_PASSWORD"]), 0600);
    r = SettingsTool({"explain", noread, "--connect"});
    EXPECT_NE(r.out.find("[execute] SQLSTATE 42501"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("class no permission"), std::string::npos);
}
