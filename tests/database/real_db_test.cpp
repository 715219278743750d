// The whole check through the real unixODBC driver manager and real drivers,
// against the servers that servers.sh started for this test run.
#include "cli_cases.h"
#include "process.h"
#include "settings_text.h"
#include "silent_listener.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <csignal>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A helper process (a session holding a lock) stopped when the test ends,
// however it ends.
class Helper {
public:
    explicit Helper(int pid) : pid_(pid) {}
    ~Helper() { Stop(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    void Stop()
    {
        if (pid_ > 0)
            StopProcess(pid_);
        pid_ = -1;
    }

private:
    int pid_;
};

// Polls a query until it answers the wanted text; false after about 10 s.
bool AwaitAnswer(const std::vector<std::string>& query, const std::string& wanted, std::string* answer = nullptr)
{
    for (int i = 0; i < 500; ++i) {
        const ProcessResult r = RunProcess(query);
        if (answer != nullptr ? !r.out.empty() && r.status == 0 : r.out == wanted) {
            if (answer != nullptr)
                *answer = r.out;
            return true;
        }
        usleep(20000);
    }
    return false;
}

// The verdict of a step whose deadline passed: its text and status, not
// before the deadline, and within it, a second and what a quick run of the
// same program took just now (startup: a loaded machine starts it slowly).
void ExpectDeadline(const ProcessResult& r, const std::string& out, int status, double deadlineSeconds,
                    double startup)
{
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, status);
    EXPECT_GE(r.seconds, deadlineSeconds - 0.1);
    EXPECT_LT(r.seconds, deadlineSeconds + 1.0 + startup) << "a quick run took " << startup << " s";
}

const std::string kCountDeadline = "Read Count von Qxsystem.Qxs122Mnd Error: -1\n";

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
        CapturedProcess child = StartCheck(settings, args, env);
        return FinishCaptured(child, kCheckLimitSeconds);
    }

    CapturedProcess StartCheck(const std::string& settings, const std::vector<std::string>& args = {},
                               const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        const std::string path = dir.Write("Quendorix.ini", settings);
        std::vector<std::string> argv{PINGBASE_EXE, path};
        argv.insert(argv.end(), args.begin(), args.end());
        return StartCaptured(argv, env);
    }

    // Far beyond any deadline of these tests: a check that hangs is killed.
    static constexpr double kCheckLimitSeconds = 30;

    // How long argv takes right now on this machine when its connect is
    // refused at once (dsn names a closed port): the longer of a run just
    // before and one just after the timed run, which calls it twice.
    double QuickRunSeconds(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        const double seconds = RunProcess(argv, env, "", "", kCheckLimitSeconds).seconds;
        quickRun = std::max(quickRun, seconds);
        return quickRun;
    }
    double QuickCheckSeconds(const std::string& dsn)
    {
        const std::string path = dir.Write("quick.ini", ConnectFile(dsn, "qxuser", "secret"));
        return QuickRunSeconds({PINGBASE_EXE, path});
    }
    double quickRun = 0;

    std::string Pg(const std::string& dsn = "pg_ok")
    {
        return ConnectFile(dsn, servers["PG_USER"], servers["PG_PASSWORD"]);
    }

    // psql as the servers' administrator on the private socket; with sql,
    // one unaligned query.
    std::vector<std::string> Psql(const std::string& database, const std::string& sql = "")
    {
        std::vector<std::string> argv{servers["PG_BIN"] + "/psql", "-X", "-q", "-h", servers["PG_SOCKET"],
                                      "-p", servers["PG_PORT"], "-U", "postgres", "-d", database};
        if (!sql.empty())
            argv.insert(argv.end(), {"-A", "-t", "-c", sql});
        return argv;
    }

    // A backend stopped by SIGSTOP, let go and ended when the test ends.
    class StoppedBackend {
    public:
        StoppedBackend(RealDatabase* test, int pid) : test_(test), pid_(pid)
        {
            if (pid_ > 0)
                kill(pid_, SIGSTOP);
        }
        ~StoppedBackend()
        {
            if (pid_ <= 0)
                return;
            kill(pid_, SIGCONT);
            RunProcess(test_->Psql("postgres", "SELECT pg_terminate_backend(" + std::to_string(pid_) + ")"));
        }
        StoppedBackend(const StoppedBackend&) = delete;
        StoppedBackend& operator=(const StoppedBackend&) = delete;

    private:
        RealDatabase* test_;
        int pid_;
    };

    // pg_locks is the whole server's; the databases copied from one
    // template have the table under the same number.
    static constexpr const char* kLockHeld = "SELECT count(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                                             "WHERE d.datname = current_database() AND l.mode = 'AccessExclusiveLock' "
                                             "AND l.granted AND l.relation = 'qxsystem.qxs112mnd'::regclass";

    // A session that holds MariaDB's client table with LOCK TABLES ... WRITE
    // for as long as it lives; a user lock beside it tells the test that the
    // table lock is held.
    std::vector<std::string> MariaDbRoot()
    {
        return {"mariadb", "--no-defaults", "--socket=" + servers["MY_SOCKET"], "-uroot", "-N"};
    }
    int LockMariaDbClientTable()
    {
        return StartProcess(MariaDbRoot(), "LOCK TABLES QXSYSTEM.QXS112MND WRITE;\n"
                                           "SELECT GET_LOCK('pingbase_table_locked', 0);\n");
    }
    bool MariaDbClientTableLocked()
    {
        std::vector<std::string> query = MariaDbRoot();
        query.insert(query.end(), {"-e", "SELECT IS_USED_LOCK('pingbase_table_locked') IS NOT NULL"});
        return AwaitAnswer(query, "1\n");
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

TEST_F(RealDatabase, PostgresCountsBeyond32Bits)
{
    const ProcessResult r = Check(Pg("pg_big"));
    EXPECT_EQ(r.out, "Check DB - Connect OK (Mandant: 5000000000)\n"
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

// psqlODBC waits for a silent server's answer for as long as it is not
// given a login timeout: without the variable the default deadline ends the
// connect (1 s in the test build), with it the variable's timeout does.
TEST_F(RealDatabase, LoginTimeoutOrTheDefaultDeadlineEndsAServerThatNeverAnswers)
{
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string ini = dir.Write("hang.ini", "[pg_hang]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
                                                  "Servername=127.0.0.1\nPort=" + std::to_string(listener.Port())
                                                  + "\nDatabase=qxdb\n");
    const std::string path = dir.Write("Quendorix.ini", Pg("pg_hang"));
    const struct {
        const char* why;
        const char* exe;
        const char* loginTimeout;
        double atLeast;
        double below;
    } cases[] = {
        {"the variable: psqlODBC honours it, well before the deadline", PINGBASE_EXE, "2", 1.9, 3.0},
        {"no variable: the default deadline", PINGBASE_QUICK_EXE, UNSET, 0.9, 2.0},
        {"an empty variable is none", PINGBASE_QUICK_EXE, "", 0.9, 2.0},
        {"the variable wins over the default", PINGBASE_QUICK_EXE, "2", 1.9, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CapturedProcess child = StartCaptured({c.exe, path}, {{"ODBCINI", ini}, {"PINGBASE_LOGIN_TIMEOUT", c.loginTimeout},
                                                             {"PINGBASE_QUERY_TIMEOUT", UNSET}});
        const ProcessResult r = FinishCaptured(child, kCheckLimitSeconds);
        EXPECT_EQ(r.out, "Connect Error: -1");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 99);
        EXPECT_GE(r.seconds, c.atLeast);
        EXPECT_LT(r.seconds, c.below + QuickCheckSeconds("pg_down"));
    }
}

// The lock lasts as long as the session: psql waits for more input until it
// is stopped, and its backend ends with it. psqlODBC honours a query
// timeout; without one the default deadline (1 s in the test build) ends
// the count with its failure without a native code.
TEST_F(RealDatabase, QueryTimeoutOrTheDefaultDeadlineEndsACountOnALockedTable)
{
    Helper locker(StartProcess(Psql("qxlock"), "BEGIN;\nLOCK TABLE qxsystem.qxs112mnd IN ACCESS EXCLUSIVE MODE;\n"));
    ASSERT_TRUE(AwaitAnswer(Psql("qxlock", kLockHeld), "1\n"));
    const std::string path = dir.Write("Quendorix.ini", Pg("pg_lock"));
    const struct {
        const char* why;
        const char* exe;
        const char* queryTimeout;
        bool deadline;   // the deadline's text, else the driver's native code
        double atLeast;
        double below;
    } cases[] = {
        {"the variable: psqlODBC honours it, well before the deadline", PINGBASE_EXE, "2", false, 1.5, 4.0},
        {"no variable: the default deadline", PINGBASE_QUICK_EXE, UNSET, true, 0.9, 2.0},
        {"the variable wins over the default", PINGBASE_QUICK_EXE, "2", false, 1.5, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CapturedProcess child = StartCaptured({c.exe, path}, {{"PINGBASE_LOGIN_TIMEOUT", UNSET},
                                                             {"PINGBASE_QUERY_TIMEOUT", c.queryTimeout}});
        const ProcessResult r = FinishCaptured(child, kCheckLimitSeconds);
        if (c.deadline) {
            EXPECT_EQ(r.out, kCountDeadline);
            EXPECT_EQ(r.status, 255);
        } else {
            EXPECT_NE(NativeCode(r.out), 0) << r.out;
            EXPECT_NE(r.status, 100);
        }
        EXPECT_GE(r.seconds, c.atLeast);
        EXPECT_LT(r.seconds, c.below + QuickCheckSeconds("pg_down"));
    }
    locker.Stop();
}

TEST_F(RealDatabase, LoginDeadlineEndsTheMariaDbDriverAtASilentServer)
{
    // The MariaDB driver waits for the server's greeting without a limit.
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string ini = dir.Write("hang.ini", "[my_hang]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n"
                                                  "Server=127.0.0.1\nPort=" + std::to_string(listener.Port()) + "\n");
    QuickCheckSeconds("my_down");
    const ProcessResult r = Check(ConnectFile("my_hang", "qxuser", "secret"), {},
                                  {{"ODBCINI", ini}, {"PINGBASE_LOGIN_TIMEOUT", "1"}});
    ExpectDeadline(r, "Connect Error: -1", 99, 3.0, QuickCheckSeconds("my_down"));
}

TEST_F(RealDatabase, LoginDeadlineCoversTheDriverManagerReadingAFifo)
{
    // The driver manager opens its data sources file and waits for a
    // writer; the banner that stdio held comes out first, once.
    const std::string fifo = dir.path + "/odbc.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    QuickCheckSeconds("pg_down");
    const ProcessResult r = Check(Pg(), {"/D"}, {{"ODBCINI", fifo}, {"PINGBASE_LOGIN_TIMEOUT", "1"}});
    ExpectDeadline(r, kBanner + "Connect Error: -1", 99, 3.0, QuickCheckSeconds("pg_down"));
}

TEST_F(RealDatabase, QueryDeadlineEndsAMariaDbCountOnALockedTable)
{
    // Other counts of the table wait for the few seconds of this test.
    Helper locker(LockMariaDbClientTable());
    ASSERT_TRUE(MariaDbClientTableLocked());
    QuickCheckSeconds("my_down");
    const ProcessResult r = Check(ConnectFile("my_ok", servers["MY_USER"], servers["MY_PASSWORD"]), {},
                                  {{"PINGBASE_QUERY_TIMEOUT", "1"}});
    locker.Stop();
    ExpectDeadline(r, kCountDeadline, 255, 3.0, QuickCheckSeconds("my_down"));
}

TEST_F(RealDatabase, QueryDeadlineEndsACountWhoseBackendIsStopped)
{
    // The count waits for a lock, so that its backend can be found and
    // stopped; then the lock goes, and only the stopped backend holds the
    // count: neither the server's statement timeout nor a cancel can act.
    Helper locker(StartProcess(Psql("qxstop"), "BEGIN;\nLOCK TABLE qxsystem.qxs112mnd IN ACCESS EXCLUSIVE MODE;\n"));
    ASSERT_TRUE(AwaitAnswer(Psql("qxstop", kLockHeld), "1\n"));
    QuickCheckSeconds("pg_down");
    CapturedProcess check = StartCheck(Pg("pg_stop"), {}, {{"PINGBASE_QUERY_TIMEOUT", "2"}});
    std::string pid;
    const bool found = AwaitAnswer(Psql("qxstop", "SELECT pid FROM pg_stat_activity WHERE datname = 'qxstop' "
                                                  "AND usename = 'qxuser' AND wait_event_type = 'Lock'"), "", &pid);
    StoppedBackend stopped(this, found ? std::stoi(pid) : 0);
    locker.Stop();
    const ProcessResult r = FinishCaptured(check, kCheckLimitSeconds);
    ASSERT_TRUE(found) << r.out;
    ExpectDeadline(r, kCountDeadline, 255, 4.0, QuickCheckSeconds("pg_down"));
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
    // Every step with its time: the driver's library and version, the close.
    std::smatch connect;
    ASSERT_TRUE(std::regex_search(explained.out, connect, std::regex("\n  connect    ok      ([0-9]+\\.[0-9]) ms\n")))
        << explained.out;
    EXPECT_GT(std::stod(connect[1].str()), 0.0) << "a connect to a server takes time";
    EXPECT_TRUE(std::regex_search(explained.out, std::regex("\n  driver     psqlodbcw?\\.so [0-9]+\\.[0-9.]+\n"))) << explained.out;
    EXPECT_TRUE(std::regex_search(explained.out, std::regex("\n  close      ok      [0-9]+\\.[0-9] ms\n"))) << explained.out;
    EXPECT_NE(explained.out.find("pingbase will end with exit status 100"), std::string::npos);
    EXPECT_EQ(explained.out.find(servers["PG_PASSWORD"]), std::string::npos);
    EXPECT_EQ(explained.status, 0);
}

// A connect that succeeds still says which definition answered: the scope
// and its file, the driver, and the library the 64-bit driver manager takes
// (Driver64= before Driver=, which names the i386 library).
TEST_F(RealDatabase, ExplainConnectSaysWhereTheDataSourceWasFoundWhenItConnects)
{
    const struct {
        const char* why;
        bool user;
        bool system;
        const char* found;
    } cases[] = {
        {"a system data source", false, true, "found among the system data sources"},
        {"a user data source", true, false, "found only among the user data sources (services see only system data sources)"},
    };
    const std::string definitions = ReadFileText(PINGBASE_TESTDB "/odbc.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        dir.Write("user.ini", c.user ? definitions : "");
        dir.Write("odbc.ini", c.system ? definitions : "");
        dir.Write("odbcinst.ini", ReadFileText(PINGBASE_TESTDB "/odbcinst.ini"));
        const std::string path =
            dir.Write("where.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]), 0600);
        const ProcessResult r = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"},
                                           {{"ODBCINI", dir.path + "/user.ini"}, {"ODBCSYSINI", dir.path}});
        const std::string where = "  where      data source \"pg_ok\" looked for among the user data sources (" + dir.path
                                  + "/user.ini) and the system data sources (" + dir.path + "/odbc.ini): " + c.found
                                  + ", driver \"pingbase-postgresql\", library "
                                    "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n";
        EXPECT_NE(r.out.find(where), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("pingbase will end with exit status 100"), std::string::npos);
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(RealDatabase, ExplainConnectShowsWhyTheConnectFailed)
{
    const std::string wrong = dir.Write("wrong.ini", ConnectFile("pg_ok", servers["PG_USER"], "wrong-password"), 0600);
    ProcessResult r = SettingsTool({"explain", wrong, "--connect"});
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  connect    failed  [0-9]+\\.[0-9] ms\n"))) << r.out;
    // psqlODBC reports a refused password as 08001, whose words say what it
    // was: the stage is the probe's, not the SQLSTATE's class.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  stage      login\n    \\[connect\\] SQLSTATE 08001, native -?[0-9]+: ")))
        << r.out;
    EXPECT_NE(r.out.find("pingbase will end with exit status 99"), std::string::npos);
    EXPECT_EQ(r.out.find("wrong-password"), std::string::npos);
    EXPECT_EQ(r.status, 1);

    const std::string missing = dir.Write("missing.ini", ConnectFile("no_such_dsn", "u", "p"), 0600);
    r = SettingsTool({"explain", missing, "--connect"});
    EXPECT_NE(r.out.find("\n  stage      driver\n    [connect] SQLSTATE IM002, native 0: "), std::string::npos) << r.out;

    const std::string noread = dir.Write("noread.ini",
                                         ConnectFile("pg_ok", servers["PG_NOREAD_USER"], servers["PG_NOREAD_PASSWORD"]), 0600);
    r = SettingsTool({"explain", noread, "--connect"});
    EXPECT_NE(r.out.find("[execute] SQLSTATE 42501"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  stage      query\n"), std::string::npos) << r.out;
}

namespace {

// explain's text with the digits of its timings replaced.
std::string WithoutTimings(const std::string& text)
{
    return std::regex_replace(text, std::regex("[0-9]+\\.[0-9] ms"), "N ms");
}

} // namespace

TEST_F(RealDatabase, ExplainConnectShowsNothingOfAWrongPassword)
{
    // Within a group every password has the same length, so only its text
    // could make a difference: the user's name, and single characters found
    // in the server's address (127.0.0.1), in the driver's name
    // (psqlodbcw.so) and in the messages.
    const std::string user = servers["PG_USER"];
    const std::vector<std::vector<std::string>> groups = {
        {std::string(user.size(), 'z'), user},
        {"~", "0", "1", "a", "q", ".", "s"},
    };
    for (const auto& group : groups) {
        std::string first;
        for (const std::string& password : group) {
            SCOPED_TRACE(password);
            const std::string path = dir.Write("wrong.ini", ConnectFile("pg_ok", user, password), 0600);
            const ProcessResult r = SettingsTool({"explain", path, "--connect"});
            EXPECT_NE(r.out.find("[connect] SQLSTATE"), std::string::npos) << r.out;
            EXPECT_EQ(r.status, 1);
            // Whether a message is withheld tells nothing of the text either.
            if (first.empty())
                first = WithoutTimings(r.out);
            EXPECT_EQ(WithoutTimings(r.out), first);
        }
    }
}

TEST_F(RealDatabase, ExplainNeverShowsAPasswordThatAnswersEveryLookup)
{
    // An empty section answers every lookup: the password is sent as the
    // data source name and the user too, and the server's refusal quotes the
    // user. The password names a real data source so that the driver speaks.
    const std::string password = "pg_ok";
    const std::string path = dir.Write("catchall.ini", "[X];\n1;PASS;" + Stored(password) + "\n", 0600);
    for (const bool connect : {false, true}) {
        SCOPED_TRACE(connect ? "--connect" : "explain alone");
        std::vector<std::string> args{"explain", path};
        if (connect)
            args.push_back("--connect");
        const ProcessResult r = SettingsTool(args);
        EXPECT_EQ(r.out.find(password), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(password), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("pingbase will send the password as the user"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 1);
        if (connect) {
            EXPECT_TRUE(std::regex_search(r.out, std::regex("\\[connect\\] SQLSTATE [0-9A-Z]{5}, native -?[0-9]+: "
                                                            "message withheld")))
                << r.out;
        }
    }
}

namespace {

enum class Output { CLOSED, READER_GONE };

// The exit status of argv with its standard output closed, or a pipe whose
// reader has gone (as in "pingbase ok.ini | true"); SIGPIPE at its default,
// as a shell leaves it. -1 for a child ended by a signal.
int StatusWithOutput(const std::vector<std::string>& argv, Output output, std::string* err)
{
    int pipeOut[2], pipeErr[2];
    if (pipe(pipeOut) != 0 || pipe(pipeErr) != 0)
        return -2;
    close(pipeOut[0]);   // the reader is gone before the first write
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        dup2(pipeErr[1], STDERR_FILENO);
        if (output == Output::CLOSED)
            close(STDOUT_FILENO);
        else
            dup2(pipeOut[1], STDOUT_FILENO);
        close(pipeOut[1]);
        close(pipeErr[0]);
        close(pipeErr[1]);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeOut[1]);
    close(pipeErr[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(pipeErr[0], buffer, sizeof buffer)) > 0;)
        err->append(buffer, static_cast<size_t>(got));
    close(pipeErr[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(RealDatabase, ExplainConnectWithStandardOutputClosedKeepsItsReportOutOfTheConnection)
{
    // Were descriptor 1 free, the database socket would take it and the
    // report would go to the server, which then rejects the protocol.
    const std::string path = dir.Write("ok.ini", Pg(), 0600);
    std::string err;
    EXPECT_EQ(StatusWithOutput({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"}, Output::CLOSED, &err), 0) << err;
}

TEST_F(RealDatabase, AReaderThatWentAwayDoesNotChangeTheExitStatus)
{
    const std::string path = dir.Write("ok.ini", Pg(), 0600);
    std::string err;
    EXPECT_EQ(StatusWithOutput({PINGBASE_EXE, path}, Output::READER_GONE, &err), 100) << err;
    EXPECT_EQ(err, "");
}

namespace {

// explain --connect run bounded in time; what it printed before the step
// must come out once, in order, before the step's last word.
void ExpectExplainDeadline(const ProcessResult& r, const std::string& lastWord, double deadlineSeconds,
                           double startup)
{
    const std::string header = "Connection (as pingbase makes it):\n";
    const size_t at = r.out.find(header);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(header, at + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Settings file "), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), lastWord.size())), lastWord) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_GE(r.seconds, deadlineSeconds - 0.1);
    EXPECT_LT(r.seconds, deadlineSeconds + 1.0 + startup) << "a quick run took " << startup << " s";
}

} // namespace

TEST_F(RealDatabase, ExplainConnectSaysTheConnectRanOutOfTime)
{
    // The MariaDB driver waits for the server's greeting without a limit.
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string ini = dir.Write("hang.ini", "[my_hang]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n"
                                                  "Server=127.0.0.1\nPort=" + std::to_string(listener.Port()) + "\n");
    const std::string path = dir.Write("explain.ini", ConnectFile("my_hang", "qxuser", "secret"), 0600);
    const std::string quick = dir.Write("quick.ini", ConnectFile("my_down", "qxuser", "secret"), 0600);
    const struct {
        const char* why;
        const char* exe;
        const char* loginTimeout;
        const char* lastWord;
        double deadlineSeconds;
    } cases[] = {
        {"the variable's deadline", PINGBASE_SETTINGS_EXE, "1",
         "Connection (as pingbase makes it):\n"
         "  deadline   connect 3 s (PINGBASE_LOGIN_TIMEOUT 1 s + 2 s), count 60 s (the default; PINGBASE_QUERY_TIMEOUT unset)\n"
         "  connect    timed out after 3 s\n  pingbase will end with exit status 99\n", 3.0},
        {"the default deadline (1 s in the test build)", PINGBASE_SETTINGS_QUICK_EXE, UNSET,
         "Connection (as pingbase makes it):\n"
         "  deadline   connect 1 s (the default; PINGBASE_LOGIN_TIMEOUT unset), count 1 s (the default; PINGBASE_QUERY_TIMEOUT unset)\n"
         "  connect    timed out after 1 s\n  pingbase will end with exit status 99\n", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QuickRunSeconds({c.exe, "explain", quick, "--connect"});
        CapturedProcess child = StartCaptured({c.exe, "explain", path, "--connect"},
                                              {{"ODBCINI", ini}, {"PINGBASE_LOGIN_TIMEOUT", c.loginTimeout},
                                               {"PINGBASE_QUERY_TIMEOUT", UNSET}});
        const ProcessResult r = FinishCaptured(child, kCheckLimitSeconds);
        ExpectExplainDeadline(r, c.lastWord, c.deadlineSeconds, QuickRunSeconds({c.exe, "explain", quick, "--connect"}));
    }
}

// Debian's own odbcinst.ini names its drivers bare (Driver=psqlodbcw.so),
// which the driver manager resolves itself: the where line names the file
// it loaded, and a bare name that no folder holds is not called missing
// either, since only the driver manager's search can tell.
TEST_F(RealDatabase, ExplainConnectResolvesABareDriverNameAsTheDriverManagerDoes)
{
    dir.Write("odbcinst.ini", "[bare-postgresql]\nDriver=psqlodbcw.so\n\n[bare-absent]\nDriver=libpingbase-absent.so\n");
    const std::string ini = dir.Write("odbc.ini", "[pg_bare]\nDriver=bare-postgresql\nServername=127.0.0.1\nPort="
                                                  + servers["PG_PORT"] + "\nDatabase=qxdb\n\n[absent_bare]\n"
                                                  "Driver=bare-absent\n");
    const struct {
        const char* why;
        const char* dataSource;
        const char* where;
    } cases[] = {
        {"loaded by its bare name", "pg_bare",
         "driver \"bare-postgresql\", library psqlodbcw.so (loaded from /usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so)\n"},
        {"a bare name that nothing loaded", "absent_bare",
         "driver \"bare-absent\", library libpingbase-absent.so (a bare name, not loaded: the driver manager looks for "
         "it in its own driver folder and the system's library path)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = dir.Write("explain.ini", ConnectFile(c.dataSource, servers["PG_USER"], servers["PG_PASSWORD"]),
                                           0600);
        const ProcessResult r = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"},
                                           {{"ODBCINI", ini}, {"ODBCSYSINI", dir.path}}, "", "", kCheckLimitSeconds);
        EXPECT_NE(r.out.find(c.where), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("(missing)"), std::string::npos) << r.out;
    }
}

TEST_F(RealDatabase, ExplainConnectSaysTheCountRanOutOfTime)
{
    // The driver waits for the table lock whatever its query timeout.
    Helper locker(LockMariaDbClientTable());
    ASSERT_TRUE(MariaDbClientTableLocked());
    const std::string path = dir.Write("explain.ini", ConnectFile("my_ok", servers["MY_USER"], servers["MY_PASSWORD"]), 0600);
    const std::string quick = dir.Write("quick.ini", ConnectFile("my_down", "qxuser", "secret"), 0600);
    QuickRunSeconds({PINGBASE_SETTINGS_EXE, "explain", quick, "--connect"});
    CapturedProcess child = StartCaptured({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"},
                                          {{"PINGBASE_QUERY_TIMEOUT", "1"}});
    const ProcessResult r = FinishCaptured(child, kCheckLimitSeconds);
    locker.Stop();
    ExpectExplainDeadline(r, "  count      timed out after 3 s\n  pingbase will end with exit status 255\n", 3.0,
                          QuickRunSeconds({PINGBASE_SETTINGS_EXE, "explain", quick, "--connect"}));
    EXPECT_NE(r.out.find("  connect    ok "), std::string::npos) << r.out;
}
