// The check against a scripted driver manager: the faults a real driver
// does not produce on demand, checked against the printed bytes, the exit
// status and the calls the tool made.
#include "process.h"
#include "settings_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kOk = "Check DB - Connect OK (Mandant: 3)\n"
                        "************************************************************\n";
const std::string kExecFailed = "Fehler bei der Statementausfuehrung SQLCountQxs112Mnd.  sqlcode: ";
const std::string kCountError = "Read Count von Qxsystem.Qxs122Mnd Error: ";

struct Case {
    const char* why;
    std::string script;
    std::string out;
    int status;
};

const Case kCases[] = {
    {"all calls succeed", "", kOk, 100},
    {"connect with SQL_SUCCESS_WITH_INFO is connected", "connect=1", kOk, 100},
    {"an empty table still counts", "count=0",
     "Check DB - Connect OK (Mandant: 0)\n************************************************************\n", 100},
    {"a count beyond 32 bits is printed as it is", "count=5000000000",
     "Check DB - Connect OK (Mandant: 5000000000)\n************************************************************\n", 100},
    {"environment handle fails", "alloc_env=-1", "Connect Error: -1", 99},
    {"connection handle fails", "alloc_dbc=-1", "Connect Error: -1", 99},
    {"connect fails", "connect=-1", "Connect Error: -1", 99},
    {"statement handle fails: its own message, then the count error",
     "alloc_stmt=-1", "Fehler bei der Allokierung des DB-Statementhandles\n" + kCountError + "-1\n", 255},
    {"execution fails with a native code that fits 8 bits", "exec=-1 exec_diag=42",
     kExecFailed + "42\n" + kCountError + "42\n", 42},
    {"execution fails with native code 0: status -1", "exec=-1 exec_diag=0",
     kExecFailed + "0\n" + kCountError + "-1\n", 255},
    {"execution fails without a diagnostic record: status -1", "exec=-1",
     kExecFailed + "0\n" + kCountError + "-1\n", 255},
    {"execution with info counts as executed", "exec=1", kOk, 100},
    {"fetch fails with a native code", "fetch=-1 fetch_diag=7", kCountError + "7\n", 7},
    {"fetch fails with native code 0", "fetch=-1 fetch_diag=0", kCountError + "-1\n", 255},
    {"fetch without data never ends as the 100 of a success", "fetch=100", kCountError + "100\n", 255},
    {"fetch still executing", "fetch=2", kCountError + "2\n", 2},
    {"fetch with an invalid handle", "fetch=-2", kCountError + "-2\n", 255},
    {"native 97 would read as a missing file", "exec=-1 exec_diag=97", kExecFailed + "97\n" + kCountError + "97\n", 255},
    {"native 99 would read as a failed connect", "exec=-1 exec_diag=99", kExecFailed + "99\n" + kCountError + "99\n", 255},
    {"native 100 would read as success", "exec=-1 exec_diag=100", kExecFailed + "100\n" + kCountError + "100\n", 255},
    {"native 256 would read as 0", "exec=-1 exec_diag=256", kExecFailed + "256\n" + kCountError + "256\n", 255},
    {"native 1124 would read as 100", "exec=-1 exec_diag=1124", kExecFailed + "1124\n" + kCountError + "1124\n", 255},
    {"native 255 is itself", "fetch=-1 fetch_diag=255", kCountError + "255\n", 255},
    {"a negative native code", "fetch=-1 fetch_diag=-3", kCountError + "-3\n", 255},
    // A count is an exact whole number from 0 up, or it failed as a fetch without data does.
    {"the largest count of 64 bits", "count=9223372036854775807",
     "Check DB - Connect OK (Mandant: 9223372036854775807)\n************************************************************\n", 100},
    {"a numeric count with a scale of zeros", "count=3.000", kOk, 100},
    {"leading zeros are still the number", "count=0003", kOk, 100},
    {"a count past 64 bits is no count", "count=9223372036854775808", kCountError + "-1\n", 255},
    {"twenty digits are no count", "count=99999999999999999999", kCountError + "-1\n", 255},
    {"a fraction is no count", "count=3.7", kCountError + "-1\n", 255},
    {"letters are no count", "count=abc", kCountError + "-1\n", 255},
    {"digits then letters are no count", "count=3abc", kCountError + "-1\n", 255},
    {"an empty text is no count", "count=", kCountError + "-1\n", 255},
    {"NULL is no count", "count=null", kCountError + "-1\n", 255},
    {"a negative count is no count", "count=-3", kCountError + "-1\n", 255},
    {"a sign is no part of a count", "count=+3", kCountError + "-1\n", 255},
    {"an exponent is no count", "count=3e2", kCountError + "-1\n", 255},
    {"a point alone is no count", "count=.0", kCountError + "-1\n", 255},
    {"a text longer than the buffer is cut, so no count", "count=" + std::string(70, '0') + "3", kCountError + "-1\n", 255},
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string Word(const std::string& line, int n)
{
    std::istringstream stream(line);
    std::string word;
    for (int i = 0; i <= n; ++i)
        if (!(stream >> word))
            return "";
    return word;
}

// What every run must satisfy, whatever the script.
void CheckCalls(const std::vector<std::string>& calls)
{
    std::map<std::string, int> seen;
    std::vector<std::string> allocated;
    std::map<std::string, size_t> freedAt;
    size_t disconnectAt = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& line = calls[i];
        EXPECT_NE(line, "SECRET-LEFT") << "a plain secret outlived the connect";
        const std::string call = Word(line, 0);
        const std::string kind = call == "AllocHandle" || call == "FreeHandle" ? call + Word(line, 1) : call;
        EXPECT_LE(++seen[kind], 1) << "called twice: " << line;
        if (call == "AllocHandle" && Word(line, 5) != "-1" && Word(line, 4) != "null")
            allocated.push_back(Word(line, 4));
        if (call == "FreeHandle")
            freedAt[Word(line, 2)] = i + 1;
        if (call == "Disconnect")
            disconnectAt = i + 1;
        if (call == "ExecDirect") {
            EXPECT_EQ(line.substr(line.find(' ', line.find(' ', 11) + 1) + 1),
                      "SELECT COUNT(*) FROM QXSYSTEM.QXS112MND");
        }
    }
    for (const std::string& handle : allocated)
        EXPECT_TRUE(freedAt.count(handle)) << handle << " never freed";
    auto freed = [&](char type) {
        for (const auto& [handle, at] : freedAt)
            if (handle[0] == type)
                return at;
        return size_t{0};
    };
    if (freed('S') && freed('D')) {
        EXPECT_LT(freed('S'), freed('D')) << "statement after connection";
    }
    if (freed('D') && freed('E')) {
        EXPECT_LT(freed('D'), freed('E')) << "connection after environment";
    }
    if (disconnectAt) {
        EXPECT_LT(disconnectAt, freed('D')) << "freed before disconnect";
    }
}

struct FakeRun {
    ProcessResult result;
    std::vector<std::string> calls;
};

FakeRun RunFake(const std::string& script, const std::string& settings, const std::vector<std::string>& extra = {})
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", settings);
    std::vector<std::string> argv{PINGBASE_FAKE_EXE, path};
    argv.insert(argv.end(), extra.begin(), extra.end());
    FakeRun run;
    run.result = RunProcess(argv, {{"FAKEODBC_SCRIPT", script}, {"FAKEODBC_LOG", dir.path + "/calls.log"}});
    run.calls = Lines(ReadFileText(dir.path + "/calls.log"));
    return run;
}

} // namespace

TEST(ScriptedDriverManager, Cases)
{
    const std::string settings = ConnectFile("fakedsn", "scott", "tiger");
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.why) + " [" + c.script + "]");
        const FakeRun run = RunFake(c.script, settings);
        EXPECT_EQ(run.result.out, c.out);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.status, c.status);
        CheckCalls(run.calls);
    }
}

TEST(ScriptedDriverManager, ConnectGetsTheDecryptedSettings)
{
    const FakeRun run = RunFake("", ConnectFile("fakedsn", "scott", "tiger"));
    const auto connect = std::find_if(run.calls.begin(), run.calls.end(),
                                      [](const std::string& l) { return l.rfind("Connect ", 0) == 0; });
    ASSERT_NE(connect, run.calls.end());
    EXPECT_EQ(*connect, "Connect D2 dsn=fakedsn user=scott password=<5> -3 -3 -3");
}

TEST(ScriptedDriverManager, SuccessPathCallOrder)
{
    const FakeRun run = RunFake("", ConnectFile("fakedsn", "scott", "tiger"));
    const std::vector<std::string> expected = {
        "AllocHandle 1 null -> E1 0",
        "SetEnvAttr E1 200 3 -6",
        "AllocHandle 2 E1 -> D2 0",
        "Connect D2 dsn=fakedsn user=scott password=<5> -3 -3 -3",
        "AllocHandle 3 D2 -> S3 0",
        "ExecDirect S3 -3 SELECT COUNT(*) FROM QXSYSTEM.QXS112MND",
        "BindCol S3 1 1 64",
        "Fetch S3",
        "FreeHandle 3 S3",
        "Disconnect D2",
        "FreeHandle 2 D2",
        "FreeHandle 1 E1",
    };
    EXPECT_EQ(run.calls, expected);
}

TEST(ScriptedDriverManager, NothingButReleasesAfterAFailedConnect)
{
    const FakeRun run = RunFake("connect=-1", ConnectFile("fakedsn", "scott", "tiger"));
    const std::vector<std::string> expected = {
        "AllocHandle 1 null -> E1 0",
        "SetEnvAttr E1 200 3 -6",
        "AllocHandle 2 E1 -> D2 0",
        "Connect D2 dsn=fakedsn user=scott password=<5> -3 -3 -3",
        "FreeHandle 2 D2",
        "FreeHandle 1 E1",
    };
    EXPECT_EQ(run.calls, expected);
}

TEST(ScriptedDriverManager, TextsOver23CharactersAreRefusedBeforeAnyCall)
{
    const std::string t23(23, 'x'), t24(24, 'x');
    struct LengthCase {
        std::string dsn, login, password;
        std::string out;
    } cases[] = {
        {t23, t23, t23, kOk},
        {t24, "scott", "tiger", "Connect Error: -1"},
        {"fakedsn", t24, "tiger", "Connect Error: -1"},
        {"fakedsn", "scott", t24, "Connect Error: -1"},
    };
    for (const LengthCase& c : cases) {
        const FakeRun run = RunFake("", ConnectFile(c.dsn, c.login, c.password));
        EXPECT_EQ(run.result.out, c.out);
        if (c.out == kOk) {
            EXPECT_EQ(run.result.status, 100);
        } else {
            EXPECT_EQ(run.result.status, 99);
            EXPECT_TRUE(run.calls.empty()) << run.calls.front();
        }
    }
}

TEST(ScriptedDriverManager, BannerWithSwitchBeforeTheVerdict)
{
    const FakeRun run = RunFake("", ConnectFile("fakedsn", "scott", "tiger"), {"/D"});
    EXPECT_EQ(run.result.out.substr(0, 57), "\n*******************************************************\n");
    EXPECT_EQ(run.result.out.substr(run.result.out.size() - kOk.size()), kOk);
}

TEST(ScriptedDriverManager, Net8OnlyWhenSqlserverGaveNothing)
{
    FakeRun run = RunFake("", Entry("SQLSERVER", "first") + Entry("NET8", "second") + Entry("LOGIN", "u") + Entry("PASS", "p"));
    EXPECT_NE(std::find(run.calls.begin(), run.calls.end(), "Connect D2 dsn=first user=u password=<1> -3 -3 -3"),
              run.calls.end());
    run = RunFake("", Entry("NET8", "second") + Entry("LOGIN", "u") + Entry("PASS", "p"));
    EXPECT_NE(std::find(run.calls.begin(), run.calls.end(), "Connect D2 dsn=second user=u password=<1> -3 -3 -3"),
              run.calls.end());
}

TEST(ScriptedDriverManager, TimeoutsAreSetOnlyWhenAsked)
{
    const struct {
        const char* login;
        const char* query;
        const char* loginCall;
        const char* queryCall;
    } cases[] = {
        {"7", "0012", "SetConnectAttr D2 103 7", "SetStmtAttr S3 0 12"},   // leading zeros are digits too
        {"1", "3600", "SetConnectAttr D2 103 1", "SetStmtAttr S3 0 3600"},   // the bounds, both allowed
        {"3600", "1", "SetConnectAttr D2 103 3600", "SetStmtAttr S3 0 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.login) + ", " + c.query);
        TempDir dir;
        const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
        const std::string log = dir.path + "/calls.log";
        const ProcessResult r = RunProcess({PINGBASE_FAKE_EXE, path},
                                           {{"FAKEODBC_LOG", log}, {"PINGBASE_LOGIN_TIMEOUT", c.login},
                                            {"PINGBASE_QUERY_TIMEOUT", c.query}});
        EXPECT_EQ(r.status, 100);
        const auto calls = Lines(ReadFileText(log));
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.loginCall), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.queryCall), calls.end());
        CheckCalls(calls);
    }
}

TEST(ScriptedDriverManager, BadTimeoutValuesOpenNoConnection)
{
    struct BadCase {
        const char* name;
        const char* value;
        const char* shown;
    } cases[] = {
        {"PINGBASE_LOGIN_TIMEOUT", "0", "0"},
        {"PINGBASE_LOGIN_TIMEOUT", "3601", "3601"},
        {"PINGBASE_LOGIN_TIMEOUT", "ten", "ten"},
        {"PINGBASE_QUERY_TIMEOUT", "-5", "-5"},
        {"PINGBASE_QUERY_TIMEOUT", "1.5", "1.5"},
        {"PINGBASE_QUERY_TIMEOUT", " 5", " 5"},
        {"PINGBASE_QUERY_TIMEOUT", "99999999999999999999", "99999999999999999999"},
        {"PINGBASE_LOGIN_TIMEOUT", "5\nx", "5?x"},
        // The last control byte below the blank, DEL, and the blank itself, which stays.
        {"PINGBASE_QUERY_TIMEOUT", "5\x1F\x7F x", "5?? x"},
        // At most 40 characters are shown, and "..." when there were more.
        {"PINGBASE_LOGIN_TIMEOUT", "0123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
        {"PINGBASE_LOGIN_TIMEOUT", "0123456789012345678901234567890123456789x",
         "0123456789012345678901234567890123456789..."},
        {"PINGBASE_QUERY_TIMEOUT", "0123456789012345678901234567890123456789abcde",
         "0123456789012345678901234567890123456789..."},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        TempDir dir;
        const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
        const std::string log = dir.path + "/calls.log";
        const ProcessResult r = RunProcess({PINGBASE_FAKE_EXE, path}, {{"FAKEODBC_LOG", log}, {c.name, c.value}});
        EXPECT_EQ(r.out, std::string("ERROR: ") + c.name + " ungueltig: \"" + c.shown
                             + "\" (erlaubt: 1 bis 3600 Sekunden)\n");
        EXPECT_EQ(r.status, 99);
        EXPECT_EQ(ReadFileText(log), "");
    }
}

namespace {

struct ExplainCase {
    const char* why;
    const char* script;
    std::vector<std::string> shown;   // each must appear in explain's output
};

const ExplainCase kExplainCases[] = {
    // The second record's message ends with " \r\n", which is not shown.
    {"every record of a failed execution, not only the first", "exec=-1 exec_diag=42 diag_records=2",
     {"  stage      query\n", "    [execute] SQLSTATE 42000, native 42: scripted failure\n",
      "    [execute] SQLSTATE HY000, native 43: scripted failure 2\n",
      "  pingbase will end with exit status 42\n"}},
    {"the records of a failed fetch", "fetch=-1 fetch_diag=7 diag_records=2",
     {"  count      failed  ", "ms: status 7\n", "  stage      query\n", "    [fetch] SQLSTATE 42000, native 7: scripted failure\n",
      "    [fetch] SQLSTATE HY000, native 8: scripted failure 2\n",
      "  pingbase will end with exit status 7\n"}},
    // PINGBASE_QUERY_TIMEOUT is set for every case.
    {"a record of the query timeout's setting, then the failed execution", "attr_state=01S02 exec=-1 exec_diag=42",
     {"    [query-timeout] SQLSTATE 01S02, native 0: scripted 01S02\n",
      "    [execute] SQLSTATE 42000, native 42: scripted failure\n",
      "  pingbase will end with exit status 42\n"}},
};

} // namespace

TEST(ScriptedDriverManager, ExplainConnectShowsEveryDiagnosticRecord)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger-tiger"));
    for (const ExplainCase& c : kExplainCases) {
        SCOPED_TRACE(std::string(c.why) + " [" + c.script + "]");
        const ProcessResult r = RunProcess({PINGBASE_FAKE_SETTINGS_EXE, "explain", path, "--connect"},
                                           {{"FAKEODBC_SCRIPT", c.script}, {"PINGBASE_QUERY_TIMEOUT", "30"},
                                            {"PINGBASE_KEY", UNSET}});
        for (const std::string& line : c.shown)
            EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << r.out;
        // The two records and nothing beside them.
        size_t records = 0;
        for (size_t at = 0; (at = r.out.find("\n    [", at)) != std::string::npos; ++at)
            ++records;
        EXPECT_EQ(records, 2u) << r.out;
        // The report says how the count failed; pingbase's own line is not in it.
        EXPECT_EQ(r.out.find("Fehler bei"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 1);
    }
}

// Which deadline holds for each step: the variable's (its value and the
// grace), or the default when the variable is unset or empty.
TEST(ScriptedDriverManager, ExplainConnectNamesTheDeadlineOfEachStep)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
    const struct {
        const char* login;
        const char* query;
        const char* line;
    } cases[] = {
        {UNSET, UNSET, "  deadline   connect 60 s (the default; PINGBASE_LOGIN_TIMEOUT unset), "
                       "count 60 s (the default; PINGBASE_QUERY_TIMEOUT unset)\n"},
        {"5", "", "  deadline   connect 7 s (PINGBASE_LOGIN_TIMEOUT 5 s + 2 s), "
                  "count 60 s (the default; PINGBASE_QUERY_TIMEOUT unset)\n"},
        {UNSET, "120", "  deadline   connect 60 s (the default; PINGBASE_LOGIN_TIMEOUT unset), "
                       "count 122 s (PINGBASE_QUERY_TIMEOUT 120 s + 2 s)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ProcessResult r = RunProcess({PINGBASE_FAKE_SETTINGS_EXE, "explain", path, "--connect"},
                                           {{"PINGBASE_LOGIN_TIMEOUT", c.login}, {"PINGBASE_QUERY_TIMEOUT", c.query},
                                            {"PINGBASE_KEY", UNSET}});
        EXPECT_NE(r.out.find(std::string("Connection (as pingbase makes it):\n") + c.line), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  pingbase will end with exit status 100\n"), std::string::npos) << r.out;
    }
}

TEST(ScriptedDriverManager, ExplainConnectWithABadTimeoutIsAUsageError)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
    const std::string log = dir.path + "/calls.log";
    const ProcessResult r = RunProcess({PINGBASE_FAKE_SETTINGS_EXE, "explain", path, "--connect"},
                                       {{"FAKEODBC_LOG", log}, {"PINGBASE_QUERY_TIMEOUT", "ten"}, {"PINGBASE_KEY", UNSET}});
    EXPECT_NE(r.out.find("ERROR: PINGBASE_QUERY_TIMEOUT ungueltig: \"ten\" (erlaubt: 1 bis 3600 Sekunden)\n"
                         "  pingbase will end with exit status 99\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFileText(log), "");
}

// A driver that adjusts the login timeout it is given says so in a record of
// its own; the failure is the connect's record that follows it.
TEST(ScriptedDriverManager, TheProbeReportsTheConnectRecordNotTheTimeoutSettingsOne)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger-tiger"));
    const std::string log = dir.path + "/calls.log";
    const ProcessResult r = RunProcess({PINGBASE_FAKE_PROBE_EXE, path, "--format", "json", "-t", "5"},
                                       {{"FAKEODBC_SCRIPT", "attr_state=01S02 connect=-1 connect_state=28000"},
                                        {"FAKEODBC_LOG", log}, {"PINGBASE_KEY", UNSET}});
    // The driver's login timeout: a second past what is left of the probe's
    // own deadline, in whole seconds (6 unless the start took a second).
    int loginTimeout = 0;
    const std::string prefix = "SetConnectAttr D2 103 ";
    for (const std::string& call : Lines(ReadFileText(log)))
        if (call.rfind(prefix, 0) == 0)
            loginTimeout = std::stoi(call.substr(prefix.size()));
    EXPECT_GE(loginTimeout, 2) << ReadFileText(log);
    EXPECT_LE(loginTimeout, 6) << ReadFileText(log);
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_EQ(j["sqlState"], "28000");
    EXPECT_EQ(j["message"], "scripted 28000");
    EXPECT_EQ(j["stage"], "login");
}

// A driver (or a trace on /dev/stdout) that writes a line beginning
// "result " to the attempt's standard output is not believed: the report
// comes on the attempt's own channel. The line is a real one, a successful
// attempt's, taken from the attempt's side run by hand; the driver then
// ends the process, so that the line would be the last one said.
TEST(ScriptedDriverManager, AResultLineOnTheAttemptsStandardOutputIsNotBelieved)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
    // Its channel is descriptor 1 here: its lines on standard output.
    const ProcessResult success = RunProcess({PINGBASE_FAKE_PROBE_EXE, "--pingbase-probe-attempt", path, "5",
                                              "mask-user", "no-lookups", "1"},
                                             {{"PINGBASE_KEY", UNSET}});
    const size_t result = success.out.find("result ");
    ASSERT_NE(result, std::string::npos) << success.out;
    const std::string line = success.out.substr(result);
    ASSERT_NE(line.find("\"clients\":3"), std::string::npos) << line;
    const std::string printed = dir.Write("printed.txt", line);
    for (const char* format : {"json", "plugin"}) {
        SCOPED_TRACE(format);
        const ProcessResult r = RunProcess({PINGBASE_FAKE_PROBE_EXE, path, "--format", format, "--wait", "0.3",
                                            "--interval", "0.1"},
                                           {{"FAKEODBC_SCRIPT", "connect_exit=0 connect_print=" + printed},
                                            {"PINGBASE_KEY", UNSET}});
        // What the driver printed is there for whoever reads the output, but
        // the report says the attempt ended without one.
        EXPECT_NE(r.out.find("result {"), std::string::npos) << r.out;
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("PINGBASE OK"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\"ok\":true"), std::string::npos) << r.out;
    }
}

// After a failed count the probe and explain --connect give back the
// statement, the connection and the environment, in that order, once.
TEST(ScriptedDriverManager, AFailedCountStillReleasesEverything)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
    const std::string log = dir.path + "/calls.log";
    const struct {
        const char* why;
        std::vector<std::string> argv;
    } programs[] = {
        {"the probe", {PINGBASE_FAKE_PROBE_EXE, path, "--format", "json"}},
        {"explain --connect", {PINGBASE_FAKE_SETTINGS_EXE, "explain", path, "--connect"}},
    };
    for (const auto& program : programs) {
        for (const char* script : {"exec=-1 exec_diag=42", "fetch=-1 fetch_diag=7"}) {
            SCOPED_TRACE(std::string(program.why) + " [" + script + "]");
            std::remove(log.c_str());
            const ProcessResult r = RunProcess(program.argv, {{"FAKEODBC_SCRIPT", script}, {"FAKEODBC_LOG", log},
                                                              {"PINGBASE_KEY", UNSET}});
            EXPECT_EQ(r.status, 1) << r.out;
            const std::vector<std::string> calls = Lines(ReadFileText(log));
            ASSERT_GE(calls.size(), 4u) << ReadFileText(log);
            const std::vector<std::string> last(calls.end() - 4, calls.end());
            EXPECT_EQ(last, (std::vector<std::string>{"FreeHandle 3 S3", "Disconnect D2", "FreeHandle 2 D2",
                                                      "FreeHandle 1 E1"}))
                << ReadFileText(log);
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "Disconnect D2"), 1) << ReadFileText(log);
        }
    }
}

// A driver that cannot say what it is leaves explain's driver and database
// fields empty, not holding what the failed call left in the buffer.
TEST(ScriptedDriverManager, ExplainShowsNoDriverFieldsWhenTheDriverCannotSay)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
    const ProcessResult r = RunProcess({PINGBASE_FAKE_SETTINGS_EXE, "explain", path, "--connect"},
                                       {{"FAKEODBC_SCRIPT", "info=-1"}, {"PINGBASE_KEY", UNSET}});
    EXPECT_NE(r.out.find("\n  driver      \n  database    \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("junk"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  count      ok  "), std::string::npos) << r.out;
}

// A driver that fills the buffer and writes no terminator: each field is
// cut at its own end, not run on into the next.
TEST(ScriptedDriverManager, ExplainCutsADriverFieldThatIsNotTerminated)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
    const ProcessResult r = RunProcess({PINGBASE_FAKE_SETTINGS_EXE, "explain", path, "--connect"},
                                       {{"FAKEODBC_SCRIPT", "info=unterminated"}, {"PINGBASE_KEY", UNSET}});
    // The fields hold 128, 64, 128 and 64 bytes, the terminator included.
    EXPECT_NE(r.out.find("\n  driver     " + std::string(127, 'x') + " " + std::string(63, 'x') + "\n  database   "
                         + std::string(127, 'x') + " " + std::string(63, 'x') + "\n"),
              std::string::npos)
        << r.out;
}

// explain --connect with a login timeout whose deadline cannot be armed (no
// signal may be queued for its timer) makes no connect at all, rather than
// one that nothing bounds.
TEST(ScriptedDriverManager, ExplainMakesNoConnectWithoutItsDeadline)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("fakedsn", "scott", "tiger"));
    const std::string log = dir.path + "/calls.log";
    const ProcessResult r = RunProcess({"bash", "-c", "ulimit -i 0; exec \"$0\" \"$@\"", PINGBASE_FAKE_SETTINGS_EXE,
                                        "explain", path, "--connect"},
                                       {{"FAKEODBC_LOG", log}, {"PINGBASE_LOGIN_TIMEOUT", "5"}, {"PINGBASE_KEY", UNSET}});
    EXPECT_NE(r.out.find("  connect    failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  pingbase will end with exit status 99\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(ReadFileText(log).find("Connect "), std::string::npos) << ReadFileText(log);
}
