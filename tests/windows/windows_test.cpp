// The Windows executables, cross-built with mingw-w64, run as a Windows user
// would run them: under wine, whose odbc32 hands the calls on to this
// machine's unixODBC and so reaches the tests' own servers.
#include "cli_cases.h"
#include "process.h"
#include "scripted_postgres.h"
#include "settings_text.h"
#include "silent_listener.h"
#include "test_servers.h"
#include "version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <ctime>
#include <sys/stat.h>
#include <termios.h>
#include <vector>

namespace {

// One of the two Windows builds: its executables and its width.
struct Build {
    std::string pingbase;
    std::string settings;
    std::string probe;
    int bits;
    std::string quickDefault;   // pingbase with the default deadline of 1 s, for the tests only
    std::string holdOpen;       // a reader that holds a file open as Go programs do
    std::string childHandles;   // a parent that names the files its child and grandchildren hold
};

Build MakeBuild(const std::string& folder, int bits)
{
    std::string holdOpen = PINGBASE_HOLD_OPEN_64;
    std::string childHandles = PINGBASE_CHILD_HANDLES_64;
#if defined(PINGBASE_HOLD_OPEN_32)
    if (bits == 32) {
        holdOpen = PINGBASE_HOLD_OPEN_32;
        childHandles = PINGBASE_CHILD_HANDLES_32;
    }
#endif
    return {folder + "/pingbase.exe", folder + "/pingbase-settings.exe", folder + "/pingbase-probe.exe", bits,
            folder + "/pingbase_quick_default.exe", holdOpen, childHandles};
}

// The build under test: CTest runs every suite once for each build, the
// 32-bit one with PINGBASE_WINDOWS_BITS=32.
const Build& ThisBuild()
{
    static const Build build = [] {
        const char* bits = std::getenv("PINGBASE_WINDOWS_BITS");
        if (bits != nullptr && std::string(bits) == "32") {
#if defined(PINGBASE_WIN32_DIR)
            return MakeBuild(PINGBASE_WIN32_DIR, 32);
#else
            ADD_FAILURE() << "the 32-bit Windows build is not configured";
#endif
        }
        return MakeBuild(PINGBASE_WIN_DIR, 64);
    }();
    return build;
}

// The i386 MariaDB driver cannot be installed beside the amd64 one, so
// the MariaDB cases run for the 64-bit build only.
#define SKIP_WITHOUT_MARIADB_DRIVER() \
    if (ThisBuild().bits != 64)       \
    GTEST_SKIP() << "no MariaDB driver for 32-bit programs (odbc-mariadb:i386 removes the amd64 one)"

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
CapturedProcess StartWindows(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& folder, const std::string& odbcDir,
                             const std::string& input = "",
                             const std::vector<std::pair<std::string, std::string>>& extraEnv = {},
                             const std::string& shellBefore = "", const std::string& redirect = "")
{
    std::vector<std::string> argv{PINGBASE_WINE, exe};
    // What a shell sets up first: a limit, a redirection.
    if (!shellBefore.empty() || !redirect.empty())
        argv.insert(argv.begin(), {"sh", "-c", shellBefore + " exec \"$0\" \"$@\" " + redirect});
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
    return StartCaptured(argv, env, input, folder);
}

ProcessResult RunWindows(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& folder, const std::string& odbcDir,
                         const std::string& input = "",
                         const std::vector<std::pair<std::string, std::string>>& extraEnv = {},
                         const std::string& shellBefore = "", const std::string& redirect = "")
{
    // On a machine loaded enough, wine's own launcher now and then fails
    // before the program starts; it says so in words no program of ours
    // prints, and a run that never started can be run again.
    for (int attempt = 1;; ++attempt) {
        CapturedProcess child = StartWindows(exe, args, folder, odbcDir, input, extraEnv, shellBefore, redirect);
        ProcessResult r = FinishCaptured(child, 60);
        if (attempt == 3 || r.err.find("Application could not be started") == std::string::npos)
            return r;
    }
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

// A series of the exposition text with its value, whatever labels tell the
// instance apart.
bool HasSeries(const std::string& text, const std::string& name, const std::string& value)
{
    return std::regex_search(text, std::regex("\n" + name + "\\{[^}\n]*\\} " + value + "\n"));
}

std::vector<std::string> Executables()
{
    return {ThisBuild().pingbase, ThisBuild().settings, ThisBuild().probe};
}

// Of the build's width (PE32 or PE32+), and nothing beyond Windows' own DLLs.
TEST(WindowsBuild, ImportsOnlyWindowsOwnLibraries)
{
    const std::set<std::string> allowed = {"KERNEL32.DLL", "MSVCRT.DLL", "ODBC32.DLL"};
    for (const std::string& exe : Executables()) {
        SCOPED_TRACE(exe);
        const ProcessResult r = RunProcess({PINGBASE_MINGW_OBJDUMP, "-p", exe});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(ThisBuild().bits == 64 ? "(PE32+)" : "(PE32)"), std::string::npos);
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

// A string of the version resource as Explorer's properties show it: the
// UTF-16 key, its terminator and padding, then the value (ASCII here).
std::string VersionString(const std::string& image, const std::string& key)
{
    std::string wide;
    for (char c : key + '\0') {
        wide.push_back(c);
        wide.push_back('\0');
    }
    size_t at = image.find(wide);
    if (at == std::string::npos)
        return "(no " + key + ")";
    auto unitAt = [&image](size_t i) { return i + 1 < image.size() ? image[i] | image[i + 1] << 8 : 0; };
    for (at += wide.size(); at + 1 < image.size() && unitAt(at) == 0;)
        at += 2;
    std::string value;
    for (; unitAt(at) != 0; at += 2)
        value.push_back(static_cast<char>(unitAt(at)));
    return value;
}

// Explorer and inventory tools read the project version and the program from
// the resource; the description names the build's width.
TEST(WindowsBuild, VersionResourceFromTheProjectVersion)
{
    const std::string width = ThisBuild().bits == 64 ? "(64-bit)" : "(32-bit)";
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(PINGBASE_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    for (const std::string& exe : Executables()) {
        SCOPED_TRACE(exe);
        const std::string image = ReadFileText(exe);
        EXPECT_EQ(VersionString(image, "ProductName"), "pingbase");
        EXPECT_EQ(VersionString(image, "ProductVersion"), PINGBASE_VERSION);
        EXPECT_EQ(VersionString(image, "FileVersion"), PINGBASE_VERSION);
        const std::string description = VersionString(image, "FileDescription");
        ASSERT_GE(description.size(), width.size());
        EXPECT_EQ(description.substr(description.size() - width.size()), width) << description;
        // VS_FIXEDFILEINFO: its signature, the structure's version, then the
        // file version as major << 16 | minor and patch << 16.
        const std::string signature = "\xBD\x04\xEF\xFE";
        const size_t at = image.find(signature);
        ASSERT_NE(at, std::string::npos);
        ASSERT_GE(image.size(), at + 16);
        auto word = [&image](size_t i) {
            return static_cast<unsigned>(static_cast<unsigned char>(image[i]))
                   | static_cast<unsigned>(static_cast<unsigned char>(image[i + 1])) << 8
                   | static_cast<unsigned>(static_cast<unsigned char>(image[i + 2])) << 16
                   | static_cast<unsigned>(static_cast<unsigned char>(image[i + 3])) << 24;
        };
        EXPECT_EQ(word(at + 8), major << 16 | minor);
        EXPECT_EQ(word(at + 12), patch << 16);
    }
}

// The manifest the loader reads, as windres reads it back: long paths where
// the system allows them, in every executable of both widths; no
// activeCodePage, which would change what the ANSI calls (pingbase's
// SQLConnect) receive.
TEST(WindowsBuild, EveryExecutableIsLongPathAware)
{
    for (const std::string& exe : Executables()) {
        SCOPED_TRACE(exe);
        const ProcessResult r = RunProcess({PINGBASE_MINGW_WINDRES, "-J", "coff", "-O", "rc", "-i", exe});
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t at = r.out.find("\n1 24 /* RT_MANIFEST */\nBEGIN\n");
        ASSERT_NE(at, std::string::npos) << r.out;
        // The resource's text: its quoted lines, "" for a quote.
        std::string manifest;
        std::istringstream lines(r.out.substr(at));
        for (std::string line; std::getline(lines, line) && line != "END";) {
            const size_t open = line.find('"');
            if (open == std::string::npos || line.size() < open + 4)
                continue;
            manifest += std::regex_replace(line.substr(open + 1, line.size() - open - 4), std::regex("\"\""), "\"");
        }
        EXPECT_TRUE(std::regex_search(
            manifest, std::regex("<windowsSettings xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                                 "\\s*<ws2:longPathAware>true</ws2:longPathAware>\\s*</windowsSettings>")))
            << manifest;
        EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos) << manifest;
    }
}

// The companions say which build runs; a 32-bit one on 64-bit Windows (as
// wine's prefix is) also that it runs under WOW64.
TEST_F(WindowsExecutable, VersionAndExplainNameTheBuild)
{
    const std::string build = ThisBuild().bits == 64 ? "64-bit" : "32-bit, under WOW64";
    for (const std::string& exe : {ThisBuild().settings, ThisBuild().probe}) {
        SCOPED_TRACE(exe);
        for (const char* flag : {"-V", "--version"}) {
            const ProcessResult r = RunWindows(exe, {flag}, dir.path, dir.path);
            const std::string name = exe == ThisBuild().probe ? "pingbase-probe " : "";
            EXPECT_EQ(r.out, name + PINGBASE_VERSION + " (" + build + ")\r\n");
            EXPECT_EQ(r.status, 0);
        }
    }
    dir.Write("Quendorix.ini", ConnectFile("pg_ok", "qxuser", "secret"));
    const ProcessResult r = RunWindows(ThisBuild().settings, {"explain", "Quendorix.ini"}, dir.path, dir.path);
    EXPECT_NE(r.out.find("\r\nBuild: pingbase-settings " PINGBASE_VERSION ", " + build + "\r\n"), std::string::npos)
        << r.out;
    // The account as DOMAIN\user, through advapi32 loaded at run time.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\r\nAccount: [^\\\\\r\n]+\\\\[^\\\\\r\n]+\r\n"))) << r.out;
}

TEST_F(WindowsExecutable, CommandLineCases)
{
    PrepareCliFolder(dir.path);
    for (const CliCase& c : kCliCases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = RunWindows(ThisBuild().pingbase, c.args, dir.path, dir.path);
        EXPECT_EQ(r.out, OnConsole(c.out));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, ThroughWine(c.status));
    }
}

// A path whose temporary file beside it would be longer than the removal
// on a signal can hold is refused before anything is made, saying so.
TEST_F(WindowsExecutable, AnOutputPathTooLongIsRefused)
{
    const std::string path = "C:\\" + std::string(4100, 'p') + ".ini";
    const ProcessResult r = RunWindows(ThisBuild().settings,
                                       {"write", "--dsn", "Quendorix", "--login", "u", "--output", path}, dir.path,
                                       dir.path, "s3cret\n");
    EXPECT_EQ(r.err, OnConsole("pingbase-settings: " + path + ": path too long\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

TEST_F(WindowsExecutable, EncryptGivesTheSameStoredValuesAsTheLinuxBuild)
{
    std::string texts = "p1\nexactly8\n\n";
    for (size_t length = 1; length <= 96; length += 19)
        texts += std::string(length, static_cast<char>('a' + length % 26)) + "\n";
    const ProcessResult native = RunProcess({PINGBASE_SETTINGS_EXE, "encrypt"}, {{"PINGBASE_KEY", UNSET}}, texts);
    ASSERT_EQ(native.status, 0);
    const ProcessResult windows = RunWindows(ThisBuild().settings, {"encrypt"}, dir.path, dir.path, texts);
    EXPECT_EQ(windows.out, OnConsole(native.out));
    EXPECT_EQ(windows.err, "");
    EXPECT_EQ(windows.status, 0);
}

// The MariaDB driver waits for the server's greeting without a limit; the
// deadline's thread writes the banner's successor itself (CR LF as the
// console's text mode) and ends the process with TerminateProcess.
// Stored values hold what pingbase's ANSI SQLConnect reads: the ANSI code
// page (1252 in wine's prefix). write and encrypt store that, and refuse a
// character it cannot hold, named unless it is a secret's; explain shows a
// stored value decoded by the same rule.
TEST_F(WindowsExecutable, StoredValuesAreInTheAnsiCodePage)
{
    const ProcessResult written = RunWindows(ThisBuild().settings, {"write", "--dsn", "Quendorix", "--login", "m\xC3\xBCller"},
                                             dir.path, dir.path, "gr\xC3\xBC\xC3\x9F" "e\n");
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.out.find("1;LOGIN;" + Stored("m\xFCller") + "\r\n"), std::string::npos) << written.out;
    EXPECT_NE(written.out.find("1;PASS;" + Stored("gr\xFC\xDF" "e") + "\r\n"), std::string::npos) << written.out;
    // DEL is the last one-byte character of UTF-8, and the code page's.
    const ProcessResult encrypted = RunWindows(ThisBuild().settings, {"encrypt"}, dir.path, dir.path,
                                               "m\xC3\xBCller\n~\x7F\n");
    EXPECT_EQ(encrypted.out, Stored("m\xFCller") + "\r\n" + Stored("~\x7F") + "\r\n");
    EXPECT_EQ(encrypted.status, 0) << encrypted.err;

    const std::string held = "which the ANSI code page 1252 cannot hold: pingbase could not send it";
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } refused[] = {
        // Beyond the code page: Polish, CJK.
        {{"write", "--dsn", "Quendorix", "--login", "\xC5\x82ukasz"}, "s3cret\n",
         "pingbase-settings: the user holds \"\xC5\x82\" (U+0142), " + held},
        {{"write", "--dsn", "\xE6\x95\xB0", "--login", "u"}, "s3cret\n",
         "pingbase-settings: the data source name holds \"\xE6\x95\xB0\" (U+6570), " + held},
        // Four bytes of UTF-8, two UTF-16 units: named whole, by its code point.
        {{"write", "--dsn", "Quendorix", "--login", "u\xF0\x9F\x98\x80"}, "s3cret\n",
         "pingbase-settings: the user holds \"\xF0\x9F\x98\x80\" (U+1F600), " + held},
        // A secret's character is not named.
        {{"write", "--dsn", "Quendorix", "--login", "u"}, "\xC5\x82\n",
         "pingbase-settings: the password is not UTF-8 text, or holds a character that the ANSI code page 1252 "
         "cannot hold: pingbase could not send it"},
        {{"encrypt"}, "ok\n\xC5\x82\n",
         "pingbase-settings: line 2: not UTF-8 text, or a character that the ANSI code page 1252 cannot hold"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.back());
        const ProcessResult r = RunWindows(ThisBuild().settings, c.args, dir.path, dir.path, c.input);
        EXPECT_EQ(r.err, OnConsole(c.err + "\n"));
        EXPECT_EQ(r.status, 2);
    }

    dir.Write("Quendorix.ini", ConnectFile("Quendorix", "m\xFCller", "p"));
    const ProcessResult explained = RunWindows(ThisBuild().settings, {"explain", "Quendorix.ini"}, dir.path, dir.path);
    EXPECT_NE(explained.out.find("-> user \"m\xC3\xBCller\""), std::string::npos) << explained.out;
}

TEST_F(WindowsExecutable, LoginDeadlineEndsTheMariaDbDriverAtASilentServer)
{
    SKIP_WITHOUT_MARIADB_DRIVER();
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    WriteSilentMariaDbSettings(listener);
    // wine's own start-up comes before the first ODBC call.
    const double startup = RunWindows(ThisBuild().pingbase, {"absent.ini"}, dir.path, dir.path).seconds;
    const ProcessResult r = RunWindows(ThisBuild().pingbase, {"Quendorix.ini", "/D"}, dir.path, dir.path, "",
                                       {{"PINGBASE_LOGIN_TIMEOUT", "1"}});
    EXPECT_EQ(r.out, OnConsole(kBanner) + "Connect Error: -1");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 99);
    EXPECT_GE(r.seconds, 2.9);
    EXPECT_LT(r.seconds, startup + 3.0 + 1.0);
}

// psqlODBC (of either width) waits for a silent server's answer for as long
// as it is not given a login timeout: without the variables the default
// deadline (1 s in the test build) ends the connect with pingbase's timeout
// text and status, with them the variable holds.
TEST_F(WindowsExecutable, TheDefaultDeadlineEndsAConnectWithoutTimeoutSettings)
{
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string driver = ThisBuild().bits == 64 ? "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so"
                                                      : "/usr/lib/i386-linux-gnu/odbc/psqlodbcw.so";
    dir.Write("odbc.ini", "[pg_hang]\nDriver=" + driver + "\nServername=127.0.0.1\nPort=" + std::to_string(listener.Port())
                              + "\nDatabase=qxdb\n");
    dir.Write("odbcinst.ini", "");
    dir.Write("Quendorix.ini", ConnectFile("pg_hang", "qxuser", "secret"));
    // wine's own start-up comes before the first ODBC call.
    const double startup = RunWindows(ThisBuild().quickDefault, {"absent.ini"}, dir.path, dir.path).seconds;
    const struct {
        const char* why;
        const char* loginTimeout;
        double atLeast;
    } cases[] = {
        {"no variable: the default deadline", UNSET, 0.9},
        {"the variable wins over the default", "2", 1.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = RunWindows(ThisBuild().quickDefault, {"Quendorix.ini"}, dir.path, dir.path, "",
                                           {{"PINGBASE_LOGIN_TIMEOUT", c.loginTimeout}, {"PINGBASE_QUERY_TIMEOUT", UNSET}});
        EXPECT_EQ(r.out, "Connect Error: -1");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 99);
        EXPECT_GE(r.seconds, c.atLeast);
        EXPECT_LT(r.seconds, startup + c.atLeast + 2.1);
    }
}

// explain --connect keeps the same deadline; its last word comes in the
// console's text mode like the rest of its report.
// A last word that cannot be written is no report: the probe ends as when
// the report after the check cannot be written, and a full disk keeps the
// last good file.
TEST_F(WindowsExecutable, TheDeadlinesLastWordChecksItsWrites)
{
    SKIP_WITHOUT_MARIADB_DRIVER();
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    WriteSilentMariaDbSettings(listener);
    for (const char* format : {"plugin", "json", "prometheus"}) {
        SCOPED_TRACE(format);
        const ProcessResult r = RunWindows(ThisBuild().probe, {"Quendorix.ini", "--format", format, "-t", "1"},
                                           dir.path, dir.path, "", {}, "", ">/dev/full");
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("pingbase-probe: the deadline passed and its report could not be written"),
                  std::string::npos) << r.err;
    }
    const std::string output = dir.Write("pingbase.prom", "pingbase_up 1\n");
    const ProcessResult r = RunWindows(ThisBuild().probe,
                                       {"Quendorix.ini", "--format", "prometheus", "-t", "1", "--output", "pingbase.prom"},
                                       dir.path, dir.path, "", {}, "ulimit -f 0; trap '' XFSZ;");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(ReadFileText(output), "pingbase_up 1\n");
    for (const std::string& name : FolderNames(dir.path))
        EXPECT_EQ(name.find(".pingbase.prom"), std::string::npos) << name;
}

// A reader holding FILE open (hold_open, as windows_exporter reads a
// textfile; with share "none" sharing nothing) until it has held it for
// milliseconds or is finished; started once it says it holds the file.
CapturedProcess HoldOpen(const std::string& folder, const std::string& file, int milliseconds,
                         const std::string& share = "")
{
    std::vector<std::string> args{file, std::to_string(milliseconds)};
    if (!share.empty())
        args.push_back(share);
    CapturedProcess holder = StartWindows(ThisBuild().holdOpen, args, folder, folder);
    std::string said;
    pollfd ready{holder.out, POLLIN, 0};
    char buffer[64];
    while (said.find("held") == std::string::npos && poll(&ready, 1, 60000) == 1) {
        const ssize_t got = read(holder.out, buffer, sizeof buffer);
        if (got <= 0)
            break;
        said.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_NE(said.find("held"), std::string::npos) << said;
    return holder;
}

// windows_exporter holds the report open while it reads it, sharing no
// delete: the rename over it is refused until it lets go. The probe tries
// again within -t, and a reader that never lets go fails the write within
// -t, with the system's reason and the last report kept.
TEST_F(WindowsExecutable, TheReportWaitsWithinItsTimeoutForAReaderToLetGo)
{
    const std::vector<std::string> args{"absent.ini", "--format", "prometheus", "--output", "pingbase.prom"};
    const auto runWith = [&](const char* timeout) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-t", timeout});
        return RunWindows(ThisBuild().probe, all, dir.path, dir.path);
    };
    const ProcessResult unheld = runWith("10");
    ASSERT_NE(ReadFileText(dir.path + "/pingbase.prom").find("pingbase_up"), std::string::npos) << unheld.err;
    const std::string old = "pingbase_up 1\n";

    {
        SCOPED_TRACE("a reader that lets go after a moment: the report replaces the file");
        dir.Write("pingbase.prom", old);
        // Held well beyond the probe's first try: wine's start and the check
        // cost what the unheld run took.
        CapturedProcess holder = HoldOpen(dir.path, "pingbase.prom", static_cast<int>(1000 + 2000 * unheld.seconds));
        const ProcessResult r = runWith("30");
        const ProcessResult released = FinishCaptured(holder, 60);
        EXPECT_EQ(r.status, unheld.status) << r.err;
        EXPECT_EQ(r.err, unheld.err);
        EXPECT_NE(ReadFileText(dir.path + "/pingbase.prom").find("pingbase_up"), std::string::npos);
        EXPECT_NE(released.out.find("released"), std::string::npos) << released.out << released.err;
    }
    {
        SCOPED_TRACE("a reader that never lets go: the write fails within -t and says why");
        dir.Write("pingbase.prom", old);
        CapturedProcess holder = HoldOpen(dir.path, "pingbase.prom", 600000);
        const ProcessResult r = runWith("1");
        FinishCaptured(holder, 60);
        const std::string kept = ReadFileText(dir.path + "/pingbase.prom");
        // A machine busy enough to slow wine's start shows it in a run
        // after the measured one as well.
        const double start = std::max(unheld.seconds, runWith("10").seconds);
        EXPECT_EQ(r.status, 3) << r.err;
        // wine's words for ERROR_ACCESS_DENIED; Windows says "Access is denied."
        EXPECT_TRUE(std::regex_search(r.err, std::regex("^pingbase-probe: cannot replace pingbase\\.prom: Access (is )?denied")))
            << r.err;
        EXPECT_GE(r.seconds, 1.0);
        EXPECT_LT(r.seconds, 1.0 + 1.0 + 2 * start) << r.err;
        EXPECT_EQ(kept, old);
    }
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"pingbase.prom"}));
}

// A settings file that another program holds open without sharing it (an
// editor, a backup) says so, in the probe and in explain: not "Permission
// denied", which asks for a right, and apart from a folder, which is no
// file at all. Once the holder lets go the file reads.
TEST_F(WindowsExecutable, ASettingsFileHeldOpenWithoutSharingSaysSo)
{
    dir.Write("Quendorix.ini", ConnectFile("pg_ok", "u", "p"));
    ASSERT_EQ(mkdir((dir.path + "/Folder.ini").c_str(), 0755), 0);
    const std::string held = "another program holds it open without sharing it (a sharing violation); it can be read "
                             "once that program lets go";
    const struct {
        const char* why;
        const char* file;
        std::string reason;      // the probe's
        std::string explained;   // explain's
    } cases[] = {
        {"held without sharing", "Quendorix.ini", held, held},
        {"a folder, which Windows refuses as access denied", "Folder.ini", "not a regular file",
         "not a regular file (a FIFO, socket, device or directory); pingbase reports it as missing"},
    };
    CapturedProcess holder = HoldOpen(dir.path, "Quendorix.ini", 600000, "none");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult probe = RunWindows(ThisBuild().probe, {c.file}, dir.path, dir.path);
        EXPECT_EQ(probe.out.rfind("PINGBASE UNKNOWN - the settings file cannot be opened: ", 0), 0u) << probe.out;
        EXPECT_NE(probe.out.find(std::string(c.file) + ": " + c.reason + " (running as "), std::string::npos) << probe.out;
        EXPECT_EQ(probe.status, 3);
        const ProcessResult explain = RunWindows(ThisBuild().settings, {"explain", c.file}, dir.path, dir.path);
        EXPECT_NE(explain.err.find(std::string(c.file) + ": " + c.explained + "\r\n"), std::string::npos) << explain.err;
        EXPECT_EQ(explain.status, 2);
        // pingbase itself takes either for a missing file, as it always did.
        EXPECT_EQ(RunWindows(ThisBuild().pingbase, {c.file}, dir.path, dir.path).status, 97);
    }
    const ProcessResult released = FinishCaptured(holder, 60);
    EXPECT_NE(released.out.find("released"), std::string::npos) << released.out << released.err;
    const ProcessResult explain = RunWindows(ThisBuild().settings, {"explain", "Quendorix.ini"}, dir.path, dir.path);
    EXPECT_EQ(explain.status, 0) << explain.err;
}

// What a killed run left beside the report is removed once it is an hour
// old; a live run's file, however old, and another target's are not.
TEST_F(WindowsExecutable, StaleTemporaryFilesAreRemovedButNotALiveRunsFile)
{
    const struct {
        const char* name;
        bool old;
        bool held;
        bool removed;
    } files[] = {
        {".pingbase.prom.tmp-4000-0", true, false, true},    // a killed run's
        {".pingbase.prom.tmp-4001-3", true, true, false},    // a live run's, written an hour ago
        {".pingbase.prom.tmp-4002-0", false, false, false},  // may be a run's that just began
        {".other.prom.tmp-4000-0", true, false, false},      // another target's
        {".pingbase.prom.tmp-4000", true, false, false},     // not a name the probe makes
        {".pingbase.prom.tmp-x-0", true, false, false},
    };
    std::vector<CapturedProcess> holders;
    for (const auto& f : files) {
        const std::string path = dir.Write(f.name, "x");
        if (f.old) {
            ASSERT_TRUE(MakeTwoHoursOld(path));
        }
        if (f.held)
            holders.push_back(HoldOpen(dir.path, f.name, 600000));
    }
    const ProcessResult r = RunWindows(ThisBuild().probe, {"absent.ini", "--format", "prometheus", "--output",
                                                           "pingbase.prom"}, dir.path, dir.path);
    for (CapturedProcess& holder : holders)
        FinishCaptured(holder, 60);
    EXPECT_EQ(r.err, "");
    std::set<std::string> expected{"pingbase.prom"};
    for (const auto& f : files)
        if (!f.removed)
            expected.insert(f.name);
    EXPECT_EQ(FolderNames(dir.path), expected);
}

TEST_F(WindowsExecutable, ExplainConnectSaysTheConnectRanOutOfTime)
{
    SKIP_WITHOUT_MARIADB_DRIVER();
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    WriteSilentMariaDbSettings(listener);
    const ProcessResult r = RunWindows(ThisBuild().settings, {"explain", "Quendorix.ini", "--connect"}, dir.path,
                                       dir.path, "", {{"PINGBASE_LOGIN_TIMEOUT", "1"}, {"PINGBASE_QUERY_TIMEOUT", UNSET}});
    const std::string tail = OnConsole("Connection (as pingbase makes it):\n"
                                       "  deadline   connect 3 s (PINGBASE_LOGIN_TIMEOUT 1 s + 2 s), count 60 s (the default; "
                                       "PINGBASE_QUERY_TIMEOUT unset)\n"
                                       "  connect    timed out after 3 s\n  pingbase will end with exit status 99\n");
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.out.find('\n'), r.out.find("\r\n") + 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_GE(r.seconds, 2.9);
}

// wine keeps HKLM in a 32-bit and a 64-bit view and HKCU shared, as 64-bit
// Windows does; its driver manager reads neither (it hands every call to
// unixODBC), so a data source defined only in the registry is not found
// (IM002) and the lookup says which view holds it.
class RegistryEntries {
public:
    ~RegistryEntries()
    {
        for (const auto& entry : added_)
            Reg({"delete", entry.first, "/v", entry.second.first, "/f", entry.second.second});
    }
    // view: "/reg:32" or "/reg:64" (ignored for HKCU).
    void Add(const std::string& key, const std::string& name, const std::string& value, const std::string& view)
    {
        const ProcessResult r = Reg({"add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f", view});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        added_.push_back({key, {name, view}});
    }

private:
    static ProcessResult Reg(std::vector<std::string> args)
    {
        args.insert(args.begin(), {PINGBASE_WINE, "reg"});
        return RunProcess(args, {{"WINEPREFIX", WinePrefix()}, {"WINEDEBUG", "-all"},
                                 {"WINEDLLOVERRIDES", "mscoree,mshtml="}});
    }
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> added_;
};

const char* const kDataSourcesKey = "HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";
const char* const kUserDataSourcesKey = "HKCU\\Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
const char* const kDriversKey = "HKLM\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";

// This build's registry view and the other one, as the reports name them
// and as reg.exe takes them, and a suffix for the names of this build's
// run only: both builds' suites share the prefix.
struct Views {
    std::string own = ThisBuild().bits == 64 ? "64-bit" : "32-bit";
    std::string other = ThisBuild().bits == 64 ? "32-bit" : "64-bit";
    std::string ownView = "/reg:" + own.substr(0, 2);
    std::string otherView = "/reg:" + other.substr(0, 2);
    std::string suffix = "_" + std::to_string(ThisBuild().bits);
};

TEST_F(WindowsExecutable, DataSourcesAndDriversOfEachRegistryView)
{
    const Views v;
    const std::string& own = v.own;
    const std::string& other = v.other;
    const std::string& ownView = v.ownView;
    const std::string& otherView = v.otherView;
    const std::string& suffix = v.suffix;
    // The driver's name too: the other build's run registers its own in the other view.
    const std::string driver = "QX Driver" + suffix;
    const struct {
        const char* why;
        std::string name;
        std::string key;
        std::string view;
        std::string driverView;   // empty: the driver is not registered
        bool user, system, otherSystem, driverOnlyOther;
        std::string words;
    } cases[] = {
        {"a system data source of the other width only", "qx_other" + suffix, kDataSourcesKey, otherView, "", false,
         false, true, false,
         "not found in either; the data source qx_other" + suffix + " is a system data source for " + other
             + " programs (driver \"" + driver + "\"); use the " + other + " build, or define it in the " + own
             + " ODBC Data Source Administrator"},
        {"a system data source of this width", "qx_own" + suffix, kDataSourcesKey, ownView, ownView, false, true, false,
         false, "found among the system data sources, driver \"" + driver + "\""},
        {"a user data source, which both widths share", "qx_user" + suffix, kUserDataSourcesKey, ownView, "", true, false,
         false, false, "found only among the user data sources (services see only system data sources)"},
        {"a data source whose driver is installed for the other width only", "qx_driver" + suffix, kDataSourcesKey,
         ownView, otherView, false, true, false, true,
         "; the driver \"" + driver + "\" is installed for " + other + " programs only; use the " + other
             + " build, or install its " + own + " version and define the data source in the " + own
             + " ODBC Data Source Administrator"},
    };
    dir.Write("odbc.ini", "");
    dir.Write("odbcinst.ini", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RegistryEntries registry;
        registry.Add(c.key, c.name, driver, c.view);
        if (!c.driverView.empty())
            registry.Add(kDriversKey, driver, "Installed", c.driverView);
        dir.Write("Quendorix.ini", ConnectFile(c.name, "u", "p"));
        const ProcessResult probe = RunWindows(ThisBuild().probe, {"Quendorix.ini", "--format", "json"}, dir.path, dir.path);
        const nlohmann::json j = nlohmann::json::parse(probe.out);
        EXPECT_EQ(j["stage"], "driver") << probe.out;
        const nlohmann::json& l = j["dataSourceLookup"];
        EXPECT_EQ(l["registryView"], own);
        EXPECT_EQ(l["userDataSource"], c.user);
        EXPECT_EQ(l["systemDataSource"], c.system);
        EXPECT_EQ(l["otherViewDataSource"], c.otherSystem);
        EXPECT_EQ(l["otherViewDriver"], c.otherSystem ? nlohmann::json(driver) : nlohmann::json(nullptr));
        EXPECT_EQ(l["driverOnlyInOtherView"], c.driverOnlyOther);
        EXPECT_EQ(l["serviceAccount"], false);
        const std::string explanation = l["explanation"].get<std::string>();
        EXPECT_NE(explanation.find("the system data sources of this " + own + " build: "), std::string::npos) << explanation;
        EXPECT_NE(explanation.find(c.words), std::string::npos) << explanation;
        // explain --connect gives the same words on its "where" line.
        const ProcessResult explained =
            RunWindows(ThisBuild().settings, {"explain", "Quendorix.ini", "--connect"}, dir.path, dir.path);
        EXPECT_NE(explained.out.find("\r\n  where      " + explanation + "\r\n"), std::string::npos) << explained.out;
        EXPECT_EQ(explained.status, 1);
    }
}

// data-sources lists both scopes and both views, says which view this
// build's check uses and whether a driver's library is there, and offers a
// name of either view for one mistyped.
TEST_F(WindowsExecutable, DataSourcesOfBothScopesAndViews)
{
    const Views v;
    const std::string& own = v.own;
    const std::string& other = v.other;
    const std::string& suffix = v.suffix;
    const std::string driver = "QX Driver" + suffix;
    const std::string present = "QX Present Driver" + suffix;
    const std::string absentLibrary = "C:\\windows\\system32\\pingbase_absent_qx.dll";
    const std::string presentLibrary = "C:\\windows\\system32\\kernel32.dll";
    const std::string drivers = "HKLM\\SOFTWARE\\ODBC\\ODBCINST.INI\\";
    RegistryEntries registry;
    registry.Add(kUserDataSourcesKey, "qx_user" + suffix, driver, v.ownView);
    registry.Add(kDataSourcesKey, "qx_own" + suffix, present, v.ownView);
    registry.Add(kDataSourcesKey, "qx_other" + suffix, driver, v.otherView);
    // One name in both views: two data sources, one for each width.
    registry.Add(kDataSourcesKey, "qx_both" + suffix, present, v.ownView);
    registry.Add(kDataSourcesKey, "qx_both" + suffix, driver, v.otherView);
    registry.Add(drivers + driver, "Driver", absentLibrary, v.ownView);
    registry.Add(drivers + present, "Driver", presentLibrary, v.ownView);
    registry.Add(drivers + driver, "Driver", absentLibrary, v.otherView);
    const std::string definition = "HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\qx_own" + suffix;
    registry.Add(definition, "Server", "db1", v.ownView);
    registry.Add(definition, "Password", "Hunter2Secret", v.ownView);
    // The driver manager's list names the user's data source too (as
    // Windows' does from the registry that is read after it).
    dir.Write("odbc.ini", "[qx_user" + suffix + "]\nDriver=" + driver + "\n");
    dir.Write("odbcinst.ini", "");

    const ProcessResult list = RunWindows(ThisBuild().settings, {"data-sources"}, dir.path, dir.path);
    EXPECT_EQ(list.status, 0) << list.out << list.err;
    // Each heading with the lines under it (the other build's run adds its
    // own), each as often as it is said: the driver manager's list and the
    // registry both name a data source, and it is listed once.
    std::map<std::string, std::multiset<std::string>> sections;
    std::string heading;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_FALSE(line.empty() || line.back() != '\r') << list.out;
        line.pop_back();
        if (line.rfind("  ", 0) == 0)
            sections[heading].insert(line);
        else
            heading = line;
    }
    const std::multiset<std::string>& user = sections["User data sources (programs of either width):"];
    EXPECT_EQ(user.count("  qx_user" + suffix + ": driver \"" + driver + "\", library " + absentLibrary + " (missing)"), 1u)
        << list.out;
    const std::multiset<std::string>& system =
        sections["System data sources of the " + own + " view (the one this build's check uses):"];
    EXPECT_EQ(system.count("  qx_own" + suffix + ": driver \"" + present + "\", library " + presentLibrary), 1u) << list.out;
    EXPECT_EQ(system.count("  qx_both" + suffix + ": driver \"" + present + "\", library " + presentLibrary), 1u) << list.out;
    // The other view's library is not looked for: its path names the other width's folder.
    const std::multiset<std::string>& otherSystem = sections["System data sources of the " + other + " view (" + other
                                                        + " programs only; this build cannot use them):"];
    EXPECT_EQ(otherSystem.count("  qx_other" + suffix + ": driver \"" + driver + "\", library " + absentLibrary), 1u)
        << list.out;
    EXPECT_EQ(otherSystem.count("  qx_both" + suffix + ": driver \"" + driver + "\", library " + absentLibrary), 1u)
        << list.out;

    const struct {
        const char* why;
        std::string name;
        int status;
        std::string shown;
        std::string absent;   // "": nothing
    } cases[] = {
        {"a name in another case is found, with where it points and never its password", "QX_OWN" + suffix, 0,
         "found among the system data sources, driver \"" + present + "\", library " + presentLibrary
             + "\r\nPoints at: Server=db1\r\n", ""},
        {"a name of the other view only", "qx_other" + suffix, 1,
         "not found in either; the data source qx_other" + suffix + " is a system data source for " + other
             + " programs (driver \"" + driver + "\"); use the " + other + " build",
         // The name itself is said above, not offered as a name near it.
         "\r\n  qx_other" + suffix + ": "},
        {"a typo of a name of the other view", "qx_othr" + suffix, 1,
         "\r\n  qx_other" + suffix + ": system data source of the " + other
             + " view, which this build cannot use, 1 edit away, driver \"" + driver + "\", library " + absentLibrary
             + "\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = RunWindows(ThisBuild().settings, {"data-sources", c.name}, dir.path, dir.path);
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("Hunter2Secret"), std::string::npos) << r.out;
        if (!c.absent.empty()) {
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.status, c.status);
    }
}

// A scheduled task without "Start in" runs in C:\Windows\System32, where a
// relative settings path then leads: the reports name the full path tried,
// for the 32-bit build the folder WOW64 redirects it to.
TEST_F(WindowsExecutable, ARelativeSettingsPathIsNamedInFull)
{
    const std::string system32 = WinePrefix() + "/drive_c/windows/system32";
    const std::string name = "pingbase-absent-" + std::to_string(ThisBuild().bits) + ".ini";
    const std::string full = (ThisBuild().bits == 32 ? "C:\\windows\\syswow64\\" : "C:\\windows\\system32\\") + name;
    const ProcessResult plugin = RunWindows(ThisBuild().probe, {name}, system32, dir.path);
    EXPECT_EQ(plugin.out.rfind("PINGBASE UNKNOWN - the settings file cannot be opened: " + full + ": ", 0), 0u)
        << plugin.out;
    // The account by its name, through advapi32 loaded at run time.
    EXPECT_NE(plugin.out.find(" (running as "), std::string::npos) << plugin.out;
    EXPECT_EQ(plugin.out.find("(running as an unknown user)"), std::string::npos) << plugin.out;
    EXPECT_EQ(plugin.status, 3);
    const ProcessResult json = RunWindows(ThisBuild().probe, {name, "--format", "json"}, system32, dir.path);
    EXPECT_EQ(nlohmann::json::parse(json.out)["settingsFile"], full) << json.out;
    const ProcessResult explained = RunWindows(ThisBuild().settings, {"explain", name}, system32, dir.path);
    EXPECT_EQ(explained.err.rfind("pingbase-settings: cannot read " + full + ": ", 0), 0u) << explained.err;
    EXPECT_EQ(explained.status, 2);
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
            RunWindows(ThisBuild().settings, {"explain", std::string(name) + "\\Quendorix.ini"}, dir.path, dir.path);
        EXPECT_NE(r.out.find(": 6 lines, 3 entries\r\n"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("user \"qxuser\""), std::string::npos) << r.out;
    }
}

// A server that says what a hostile one would, reached through wine's
// odbc32 and this machine's psqlODBC.
class WindowsScriptedServer : public WindowsExecutable {
protected:
    ProcessResult Run(const PostgresScript& script, const std::string& exe, const std::vector<std::string>& args,
                      const std::string& password = "S3cretPassw0rd!")
    {
        const ScriptedPostgres server(script);
        EXPECT_NE(server.Port(), 0);
        // The driver by the name whose entry serves both widths.
        std::string section = server.OdbcSection("pg_scripted");
        const std::string library = "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n";
        section.replace(section.find(library), library.size(), "Driver=pingbase-postgresql\n");
        dir.Write("odbc.ini", section);
        dir.Write("odbcinst.ini", ReadFileText(PINGBASE_TESTDB "/odbcinst.ini"));
        dir.Write("Quendorix.ini", ConnectFile("pg_scripted", "qxuser", password));
        return RunWindows(exe, args, dir.path, dir.path);
    }
    static PostgresScript FailedCount(const std::string& state, const std::string& message)
    {
        PostgresScript script;
        script.countState = state;
        script.countMessage = message;
        return script;
    }
    const std::string kPassword = "S3cretPassw0rd!";
    const std::string kWithheld = "the driver's message is withheld: it contains the password";
};

TEST_F(WindowsScriptedServer, APasswordQuotedBackIsNeverPrinted)
{
    PostgresScript script;
    script.loginState = "28P01";
    script.loginMessage = "password authentication failed, you sent " + kPassword;
    const ProcessResult plugin = Run(script, ThisBuild().probe, {"Quendorix.ini"});
    EXPECT_NE(plugin.out.find("login failed on data source pg_scripted"), std::string::npos) << plugin.out;
    EXPECT_NE(plugin.out.find(": " + kWithheld + " | "), std::string::npos) << plugin.out;
    const ProcessResult json = Run(script, ThisBuild().probe, {"Quendorix.ini", "--format", "json"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["message"], kWithheld) << json.out;
    const ProcessResult explain = Run(script, ThisBuild().settings, {"explain", "Quendorix.ini", "--connect"});
    EXPECT_NE(explain.out.find(kWithheld + "\r\n"), std::string::npos) << explain.out;
    for (const ProcessResult& r : {plugin, json, explain, Run(script, ThisBuild().pingbase, {"Quendorix.ini", "/D"})}) {
        EXPECT_EQ(r.out.find(kPassword), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(kPassword), std::string::npos) << r.err;
    }
}

// The stored password is in the ANSI code page (ä is one byte), the
// driver's message in UTF-8 (two): a server that quotes it back is found
// out all the same, and a message without it is still shown.
TEST_F(WindowsScriptedServer, APasswordBeyondAsciiQuotedBackIsNeverPrinted)
{
    const std::string stored = "Geheimnis-\xE4" "1";
    const std::string utf8 = "Geheimnis-\xC3\xA4" "1";
    PostgresScript script;
    script.loginState = "28P01";
    script.loginMessage = "password authentication failed, you sent ";
    script.loginQuotesPassword = true;
    const ProcessResult plugin = Run(script, ThisBuild().probe, {"Quendorix.ini", "-vv"}, stored);
    EXPECT_NE(plugin.out.find(": " + kWithheld + " | "), std::string::npos) << plugin.out;
    const ProcessResult json = Run(script, ThisBuild().probe, {"Quendorix.ini", "--format", "json"}, stored);
    EXPECT_EQ(nlohmann::json::parse(json.out)["message"], kWithheld) << json.out;
    const ProcessResult explain = Run(script, ThisBuild().settings, {"explain", "Quendorix.ini", "--connect"}, stored);
    EXPECT_NE(explain.out.find(kWithheld + "\r\n"), std::string::npos) << explain.out;
    for (const ProcessResult& r : {plugin, json, explain}) {
        for (const std::string& text : {stored, utf8, std::string("Geheimnis")}) {
            EXPECT_EQ(r.out.find(text), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
        }
    }
    script.loginQuotesPassword = false;
    const ProcessResult refused = Run(script, ThisBuild().probe, {"Quendorix.ini"}, stored);
    EXPECT_NE(refused.out.find("FATAL:  password authentication failed, you sent | "), std::string::npos) << refused.out;
}

// psqlODBC cuts its messages at 512 bytes (522 after "[unixODBC]"): a
// password across that cut leaves its first characters at the end, which
// explain shows whole. The cut allows for the most the stored password can
// take in UTF-8 (three bytes a character), whatever its text.
TEST_F(WindowsScriptedServer, APasswordAcrossTheDriversCutShowsNoneOfIt)
{
    const std::string stored = "Geheimnis-\xE4" "1";
    const auto shown = [](const ProcessResult& r) {
        std::smatch m;
        return std::regex_search(r.out, m, std::regex("native 101: ([^\r\n]*)\r\n")) ? m[1].str() : "";
    };
    const size_t driversCut = 522;
    PostgresScript script;
    script.loginState = "28P01";
    script.loginMessage = std::string(2000, 'x');
    const std::string longest = shown(Run(script, ThisBuild().settings, {"explain", "Quendorix.ini", "--connect"}, stored));
    EXPECT_EQ(longest.size(), driversCut - (3 * 12 - 1)) << longest;
    const size_t fatal = longest.find("FATAL:  ");
    ASSERT_NE(fatal, std::string::npos) << longest;
    const size_t before = fatal + 8;
    script.loginMessage = std::string(driversCut - before - 5, 'x');
    script.loginQuotesPassword = true;   // its first 5 characters before the cut
    const std::string message = shown(Run(script, ThisBuild().settings, {"explain", "Quendorix.ini", "--connect"}, stored));
    EXPECT_EQ(message.size(), longest.size()) << message;
    EXPECT_EQ(message.substr(before), std::string(message.size() - before, 'x')) << message;
}

TEST_F(WindowsScriptedServer, AnySqlStateKeepsThePluginLineWhole)
{
    const struct {
        const char* why;
        std::string state;
        std::string shown;
    } cases[] = {
        {"a quote, a line feed, a brace and a backslash", "A\"\n}\\", "A\\x22\\x0A\\x7D\\x5C"},
        // The diagnostics come through the wide calls here: what is not
        // text in the server's encoding arrives as '?' and stays escaped.
        {"bytes that are not UTF-8, a bar and a line feed", "\xff\xfe|x\n", "\\x3F\\x3F\\x7C\\x78\\x0A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult plugin = Run(FailedCount(c.state, "refused"), ThisBuild().probe, {"Quendorix.ini"});
        EXPECT_EQ(plugin.out.find('\n'), plugin.out.size() - 1) << plugin.out;
        EXPECT_NE(plugin.out.find("(SQLSTATE " + c.shown + ", native "), std::string::npos) << plugin.out;
        EXPECT_NE(plugin.out.find(" | time="), std::string::npos) << plugin.out;
        const ProcessResult json =
            Run(FailedCount(c.state, "refused"), ThisBuild().probe, {"Quendorix.ini", "--format", "json"});
        EXPECT_EQ(nlohmann::json::parse(json.out)["sqlState"], c.shown) << json.out;
        const ProcessResult prometheus =
            Run(FailedCount(c.state, "refused"), ThisBuild().probe, {"Quendorix.ini", "--format", "prometheus"});
        const ProcessResult check = RunProcess({"promtool", "check", "metrics"}, {}, prometheus.out);
        EXPECT_EQ(check.status, 0) << check.out << check.err << prometheus.out;
    }
}

TEST_F(WindowsScriptedServer, CharactersThatMoveOrHideTextAreShownEscaped)
{
    const std::string message = "a\xE2\x80\xA8" "b\xE2\x80\xAE" "c\xE2\x81\xA6" "d\xC2\x85" "e";
    const ProcessResult plugin = Run(FailedCount("XX000", message), ThisBuild().probe, {"Quendorix.ini"});
    EXPECT_EQ(plugin.out.find('\n'), plugin.out.size() - 1) << plugin.out;
    EXPECT_NE(plugin.out.find("a\\u2028b\\u202Ec\\u2066d\\u0085e"), std::string::npos) << plugin.out;
}

// The exposition format is LF only on every platform: on standard output,
// in the --output file, and in the deadline's last word.
TEST_F(WindowsScriptedServer, PrometheusIsWrittenWithLineFeedsOnly)
{
    const PostgresScript ready;
    const ProcessResult out = Run(ready, ThisBuild().probe, {"Quendorix.ini", "--format", "prometheus"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(HasSeries(out.out, "pingbase_up", "1")) << out.out;
    EXPECT_EQ(out.out.find('\r'), std::string::npos) << out.out;
    const ProcessResult check = RunProcess({"promtool", "check", "metrics"}, {}, out.out);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const ProcessResult file =
        Run(ready, ThisBuild().probe, {"Quendorix.ini", "--format", "prometheus", "--output", "pingbase.prom"});
    EXPECT_EQ(file.status, 0) << file.err;
    const std::string written = ReadFileText(dir.path + "/pingbase.prom");
    EXPECT_TRUE(HasSeries(written, "pingbase_up", "1")) << written;
    EXPECT_EQ(written.find('\r'), std::string::npos) << written;
    // The other formats keep the console's line ends.
    const ProcessResult plugin = Run(ready, ThisBuild().probe, {"Quendorix.ini"});
    EXPECT_EQ(plugin.out.substr(plugin.out.size() - 2), "\r\n") << plugin.out;

    SilentListener listener;
    WriteSilentMariaDbSettings(listener);
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "the last word in the file" : "the last word on standard output");
        std::vector<std::string> args = {"Quendorix.ini", "--format", "prometheus", "-t", "1"};
        if (toFile)
            args.insert(args.end(), {"--output", "last.prom"});
        const ProcessResult last = RunWindows(ThisBuild().probe, args, dir.path, dir.path);
        EXPECT_EQ(last.status, 1) << last.err;
        const std::string text = toFile ? ReadFileText(dir.path + "/last.prom") : last.out;
        EXPECT_TRUE(HasSeries(text, "pingbase_up", "0")) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    }
}

TEST_F(WindowsScriptedServer, ACountThatIsNotAWholeNumberIsAFailedCount)
{
    for (const char* value : {"abc", "", "3.7", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        PostgresScript script;
        script.countValue = value;
        const ProcessResult r = Run(script, ThisBuild().pingbase, {"Quendorix.ini"});
        EXPECT_EQ(r.out, OnConsole("Read Count von Qxsystem.Qxs122Mnd Error: -1\n"));
        EXPECT_EQ(r.status, ThroughWine(255));
        const ProcessResult probe = Run(script, ThisBuild().probe, {"Quendorix.ini", "--format", "json"});
        EXPECT_EQ(nlohmann::json::parse(probe.out)["stage"], "count") << probe.out;
    }
    PostgresScript script;
    script.countValue = "5000000000";
    const ProcessResult r = Run(script, ThisBuild().pingbase, {"Quendorix.ini"});
    EXPECT_EQ(r.out, OnConsole("Check DB - Connect OK (Mandant: 5000000000)\n"
                               "************************************************************\n"));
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
        return RunWindows(ThisBuild().pingbase, {"Quendorix.ini"}, dir.path, PINGBASE_TESTDB);
    }

    // Locks MariaDB's client table for as long as the returned process runs
    // (StopProcess ends it); -1 when the lock was not seen held. The user
    // lock only tells the test that the table lock is held.
    int LockMariaDbTable()
    {
        const std::vector<std::string> root{"mariadb", "--no-defaults", "--socket=" + servers["MY_SOCKET"], "-uroot",
                                            "-N"};
        const int locker = StartProcess(root, "LOCK TABLES QXSYSTEM.QXS112MND WRITE;\n"
                                              "SELECT GET_LOCK('pingbase_wine_table_locked', 0);\n");
        std::vector<std::string> query = root;
        query.insert(query.end(), {"-e", "SELECT IS_USED_LOCK('pingbase_wine_table_locked') IS NOT NULL"});
        for (int i = 0; i < 500; ++i) {
            if (RunProcess(query).out == "1\n")
                return locker;
            usleep(20000);
        }
        StopProcess(locker);
        return -1;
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
    SKIP_WITHOUT_MARIADB_DRIVER();
    // wine's own start-up comes before the first ODBC call.
    const double startup = RunWindows(ThisBuild().pingbase, {"absent.ini"}, dir.path, dir.path).seconds;
    const int locker = LockMariaDbTable();
    ASSERT_GE(locker, 0) << "the table lock was not seen held";
    dir.Write("Quendorix.ini", ConnectFile("my_ok", servers["MY_USER"], servers["MY_PASSWORD"]));
    const ProcessResult r = RunWindows(ThisBuild().pingbase, {"Quendorix.ini"}, dir.path, PINGBASE_TESTDB, "",
                                       {{"PINGBASE_QUERY_TIMEOUT", "1"}});
    StopProcess(locker);
    EXPECT_EQ(r.out, "Read Count von Qxsystem.Qxs122Mnd Error: -1\r\n");
    EXPECT_EQ(r.status, ThroughWine(-1));
    EXPECT_GE(r.seconds, 2.9);
    EXPECT_LT(r.seconds, startup + 3.0 + 1.0);
}

// A Windows path for wine's Z: drive, which maps the Linux root.
std::string OnDriveZ(const std::string& path)
{
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// A settings file's label in the exposition text: its path on the Z:
// drive, each backslash escaped.
std::string SettingsLabel(const std::string& path)
{
    std::string escaped;
    for (char c : OnDriveZ(path))
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "settings=\"" + escaped + "\"";
}

// A batch file, as a Windows scheduler or script runs pingbase, sees the
// whole 32-bit status in %ERRORLEVEL%; wine hands a Linux parent only its
// low byte, so the status is read from the batch file's own echo.
class WindowsBatchFile : public WindowsAgainstPostgres {
protected:
    void SetUp() override
    {
        WindowsAgainstPostgres::SetUp();
        dir.Write("odbc.ini", ReadFileText(PINGBASE_TESTDB "/odbc.ini")
                                  + "\n[stand_in_256]\nDriver=" PINGBASE_NATIVE_CODE_DRIVER "\n");
        dir.Write("odbcinst.ini", ReadFileText(PINGBASE_TESTDB "/odbcinst.ini"));
        dir.Write("run.bat", "@echo off\r\n\"" + OnDriveZ(ThisBuild().pingbase)
                                 + "\" Quendorix.ini >NUL\r\necho status=%ERRORLEVEL%\r\n");
    }

    CapturedProcess StartBatch(const std::string& settings,
                               const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        unlink((dir.path + "/Quendorix.ini").c_str());
        if (!settings.empty())
            dir.Write("Quendorix.ini", settings);
        return StartWindows("cmd", {"/c", "run.bat"}, dir.path, dir.path, "", env);
    }

    // psql as the servers' administrator on the private socket; with sql,
    // its one unaligned answer.
    std::vector<std::string> PsqlSession(const std::string& database)
    {
        return {servers["PG_BIN"] + "/psql", "-X", "-q", "-h", servers["PG_SOCKET"], "-p", servers["PG_PORT"],
                "-U", "postgres", "-d", database};
    }
    std::string Psql(const std::string& database, const std::string& sql)
    {
        std::vector<std::string> argv = PsqlSession(database);
        argv.insert(argv.end(), {"-A", "-t", "-c", sql});
        return RunProcess(argv).out;
    }
};

void ExpectErrorLevel(const ProcessResult& r, int status)
{
    EXPECT_EQ(r.out, "status=" + std::to_string(status) + "\r\n") << r.err;
    EXPECT_EQ(r.status, ThroughWine(status));
}

TEST_F(WindowsBatchFile, SeesTheStatusOfEachOutcome)
{
    const struct {
        const char* why;
        std::string settings;   // empty: no settings file
        bool amd64Only;   // the MariaDB driver and the stand-in exist for 64-bit programs only
        int status;
    } cases[] = {
        {"a count of 3", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]), false, 100},
        {"a wrong password", ConnectFile("pg_ok", servers["PG_USER"], "wrong-password"), false, 99},
        {"no settings file", "", false, 97},
        {"psqlODBC's native code of a refused read",
         ConnectFile("pg_ok", servers["PG_NOREAD_USER"], servers["PG_NOREAD_PASSWORD"]), false, 1},
        {"MariaDB's native code beyond a byte: 1142 (118 for a Linux parent)",
         ConnectFile("my_ok", servers["MY_NOREAD_USER"], servers["MY_NOREAD_PASSWORD"]), true, 1142},
        {"a native code whose low byte is 0: 256 (1 for a Linux parent), from the stand-in driver",
         ConnectFile("stand_in_256", "u", "p"), true, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.amd64Only && ThisBuild().bits != 64)
            continue;
        CapturedProcess child = StartBatch(c.settings);
        ExpectErrorLevel(FinishCaptured(child, 60), c.status);
    }
}

// -1 (255 for a Linux parent): the count's deadline ends pingbase while
// its PostgreSQL backend is stopped (SIGSTOP), so that neither the server's
// statement timeout nor a cancel can answer.
TEST_F(WindowsBatchFile, SeesMinusOneFromACountPastItsDeadline)
{
    const std::string database = "qxwinstop" + std::to_string(ThisBuild().bits);
    const int locker = StartProcess(PsqlSession(database), "BEGIN;\nLOCK TABLE qxsystem.qxs112mnd IN ACCESS EXCLUSIVE MODE;\n");
    auto await = [&](const std::string& sql, std::string* answer) {
        for (int i = 0; i < 500; ++i) {
            *answer = Psql(database, sql);
            if (!answer->empty() && *answer != "0\n")
                return true;
            usleep(20000);
        }
        return false;
    };
    std::string answer;
    const bool locked = await("SELECT count(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                              "WHERE d.datname = current_database() AND l.mode = 'AccessExclusiveLock' AND l.granted",
                              &answer);
    CapturedProcess child =
        StartBatch(ConnectFile("pg_winstop" + std::to_string(ThisBuild().bits), servers["PG_USER"], servers["PG_PASSWORD"]),
                   {{"PINGBASE_QUERY_TIMEOUT", "2"}});
    std::string pid;
    const bool waiting = locked && await("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                         "AND usename = 'qxuser' AND wait_event_type = 'Lock'",
                                         &pid);
    const int backend = waiting ? std::atoi(pid.c_str()) : 0;
    if (backend > 0)
        kill(backend, SIGSTOP);
    StopProcess(locker);
    const ProcessResult r = FinishCaptured(child, 60);
    if (backend > 0) {
        kill(backend, SIGCONT);
        Psql("postgres", "SELECT pg_terminate_backend(" + std::to_string(backend) + ")");
    }
    ASSERT_TRUE(locked);
    ASSERT_TRUE(waiting) << r.out << r.err;
    ExpectErrorLevel(r, -1);
}

// explain --connect names where the data source was found after a connect
// that succeeds too; wine's driver manager answers from the tests' odbc.ini.
TEST_F(WindowsAgainstPostgres, ExplainConnectSaysWhereTheDataSourceWasFound)
{
    dir.Write("Quendorix.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    const ProcessResult r =
        RunWindows(ThisBuild().settings, {"explain", "Quendorix.ini", "--connect"}, dir.path, PINGBASE_TESTDB);
    const std::string own = ThisBuild().bits == 64 ? "64-bit" : "32-bit";
    EXPECT_NE(r.out.find("\r\n  where      data source \"pg_ok\" looked for among the user data sources and the "
                         "system data sources of this " + own + " build: found in both, the user's definition is used, "
                         "driver \"pingbase-postgresql\"\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("pingbase will end with exit status 100\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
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
            RunWindows(ThisBuild().pingbase, {std::string(name) + "\\Quendorix.ini", "/D"}, dir.path, PINGBASE_TESTDB);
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
        return RunWindows(ThisBuild().probe, args, dir.path, PINGBASE_TESTDB);
    }
    // The run's data sources and pg_silent on the listener, in the test's
    // folder (ODBCINI and ODBCSYSINI there).
    void WriteDataSourcesWithSilent(const SilentListener& silent)
    {
        dir.Write("odbc.ini", ReadFileText(std::string(PINGBASE_TESTDB) + "/odbc.ini")
                                  + "\n[pg_silent]\nDriver=pingbase-postgresql\n"
                                    "Servername=127.0.0.1\nPort=" + std::to_string(silent.Port()) + "\nDatabase=qxdb\n");
        dir.Write("odbcinst.ini", ReadFileText(PINGBASE_TESTDB "/odbcinst.ini"));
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

// A settings path in the extended-length form (\\?\), which passes the
// path limit where a system ignores the manifest, through the attempt's
// child (its command line quoted and read back): found, named as given.
TEST_F(WindowsProbe, AnExtendedLengthPathReachesTheAttempt)
{
    dir.Write("R.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    const std::string path = "\\\\?\\" + OnDriveZ(dir.path + "/R.ini");
    const ProcessResult r =
        RunWindows(ThisBuild().probe, {path, "--format", "json", "--wait", "30"}, dir.path, PINGBASE_TESTDB);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["ok"], true) << r.out;
    EXPECT_EQ(j["settingsFile"], path) << r.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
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
        EXPECT_EQ(j["build"], ThisBuild().bits == 64 ? "64-bit" : "32-bit, under WOW64");
        EXPECT_EQ(r.status, c.stage == nullptr ? 0 : 1);
        EXPECT_EQ(r.out.find(servers["PG_PASSWORD"]), std::string::npos);
    }
}

// Whether a driver's message is withheld tells nothing of the password's
// text: two wrong passwords of one length give the same bytes, short (every
// message withheld) and long (compared, the user and the data source taken
// out first). The server's address is not among the pairs: wine's driver
// manager defines the data sources in unixODBC's files, which a Windows
// build does not read, so a long password equal to it is told here.
TEST_F(WindowsProbe, TwoWrongPasswordsOfOneLengthReadAlike)
{
    const std::string longSource = "pg_longsource";
    dir.Write("odbc.ini", ReadFileText(PINGBASE_TESTDB "/odbc.ini") + "\n[" + longSource
        + "]\nDriver=pingbase-postgresql\nServername=127.0.0.1\nPort=" + servers["PG_PORT"] + "\nDatabase=qxdb\n");
    dir.Write("odbcinst.ini", ReadFileText(PINGBASE_TESTDB "/odbcinst.ini"));
    const std::string longUser = "qxlonguser1";
    const struct {
        const char* why;
        std::string dataSource;
        std::string user;
        std::string password;
        std::string other;       // of the same length, in no message
    } cases[] = {
        {"the user name, short", "pg_ok", servers["PG_USER"], servers["PG_USER"], "ZKQWVX"},
        {"a digit of the address", "pg_ok", servers["PG_USER"], "1", "Z"},
        {"the user name, long", longSource, longUser, longUser, "ZKQWVXJHQMZ"},
        {"the data source name, long", longSource, longUser, longSource, "ZKQWVXJHQMZTP"},
    };
    const std::vector<std::vector<std::string>> runs = {
        {ThisBuild().settings, "explain", "Quendorix.ini", "--connect"},
        {ThisBuild().probe, "Quendorix.ini", "-vv"},
        {ThisBuild().probe, "Quendorix.ini", "--format", "json"},
        {ThisBuild().probe, "Quendorix.ini", "--format", "prometheus"},
    };
    const std::regex moments("[0-9]+\\.[0-9]+|\"checkedAt\":\"[^\"]*\"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        for (const auto& run : runs) {
            std::string outputs[2];
            for (int i = 0; i < 2; ++i) {
                dir.Write("Quendorix.ini", ConnectFile(c.dataSource, c.user, i == 0 ? c.password : c.other));
                const ProcessResult r =
                    RunWindows(run[0], std::vector<std::string>(run.begin() + 1, run.end()), dir.path, dir.path);
                outputs[i] = std::regex_replace(r.out + r.err, moments, "N");
            }
            EXPECT_NE(outputs[0].find("08001"), std::string::npos) << outputs[0];
            EXPECT_EQ(outputs[0], outputs[1]) << run[1];
        }
    }
}

// The deadline's thread, not the program, writes the report file: its
// temporary file renamed into place with the paths converted from UTF-8.
TEST_F(WindowsProbe, ADeadlineInTheCountWritesTheOutputFileWhole)
{
    SKIP_WITHOUT_MARIADB_DRIVER();
    const int locker = LockMariaDbTable();
    ASSERT_GE(locker, 0) << "the table lock was not seen held";
    const ProcessResult r = Probe(ConnectFile("my_ok", servers["MY_USER"], servers["MY_PASSWORD"]),
                                  {"--format", "prometheus", "--output", "r.prom", "-t", "2"});
    StopProcess(locker);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    const std::string text = ReadFileText(dir.path + "/r.prom");
    // LF line ends, as the exposition format has them on every platform,
    // like the report of a check that ends in time.
    EXPECT_TRUE(HasSeries(text, "pingbase_up", "0")) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\npingbase_check_failure_info\\{[^}]*stage=\"timeout\"")))
        << text;
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini", "r.prom"}));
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
        const ProcessResult r = RunProcess({PINGBASE_WINE, ThisBuild().probe, "Quendorix.ini", "--format", "json"},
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

// wine's console draws each narrow write with its own cursor controls: the
// text is what is left without them.
std::string WithoutCursorControls(const std::string& shown)
{
    return std::regex_replace(shown, std::regex("\x1b\\[[0-9?;]*[A-Za-z]"), "");
}

// The driver's words as UTF-16 (SQLGetDiagRecW): a pipe (what a monitoring
// agent reads) gets them as UTF-8 and a console through WriteConsoleW,
// which wine's console passes on to its terminal in the locale's UTF-8. A
// narrow write of the same bytes would reach the terminal as OEM code page
// characters (ü as the two box characters of c3 bc).
class WindowsProbeText : public WindowsProbe {
protected:
    void SetUp() override
    {
        WindowsProbe::SetUp();
        dir.Write("odbc.ini", ReadFileText(PINGBASE_TESTDB "/odbc.ini") + "\n[pg_umlaut]\nDriver=pingbase-postgresql\n"
                              "Servername=127.0.0.1\nPort=" + servers["PG_PORT"] + "\nDatabase=qxd\xC3\xBC\n");
        dir.Write("odbcinst.ini", ReadFileText(PINGBASE_TESTDB "/odbcinst.ini"));
        dir.Write("Quendorix.ini", ConnectFile("pg_umlaut", servers["PG_USER"], servers["PG_PASSWORD"]));
    }

    std::vector<std::pair<std::string, std::string>> Env() const
    {
        return {{"WINEPREFIX", WinePrefix()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                {"LC_ALL", "C.UTF-8"}, {"ODBCINI", dir.path + "/odbc.ini"}, {"ODBCSYSINI", dir.path},
                {"PINGBASE_KEY", ""}};
    }

    // A program (the probe unless named) with a terminal for its console;
    // everything the terminal got. typed: keys typed once the terminal
    // shows "Password:" and wine's console has taken the terminal (its own
    // echo off: keys typed before would be echoed by the terminal itself).
    std::string OnTerminal(const std::vector<std::string>& args, const std::string& exe = ThisBuild().probe,
                           const std::string& typed = "")
    {
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return "(no terminal)";
        std::vector<std::string> argv{PINGBASE_WINE, exe};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                dup2(slave, fd);
            close(slave);
            close(master);
            if (chdir(dir.path.c_str()) != 0)
                _exit(127);
            for (const auto& variable : Env())
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            std::vector<char*> pointers;
            for (std::string& a : argv)
                pointers.push_back(&a[0]);
            pointers.push_back(nullptr);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        close(slave);
        std::string shown;
        bool prompted = false;
        const time_t until = std::time(nullptr) + 60;
        for (;;) {
            termios modes{};
            if (!typed.empty() && !prompted && WithoutCursorControls(shown).find("Password:") != std::string::npos
                && tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) == 0) {
                prompted = true;
                if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
                    break;
            }
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, typed.empty() ? 1000 : 100) == 1) {
                char buffer[4096];
                const ssize_t got = read(master, buffer, sizeof buffer);
                if (got <= 0)
                    break;   // EIO: the last holder of the terminal is gone
                shown.append(buffer, static_cast<size_t>(got));
            } else if (std::time(nullptr) > until) {
                kill(child, SIGKILL);
                break;
            }
        }
        close(master);
        int status = 0;
        waitpid(child, &status, 0);
        return shown;
    }
};

TEST_F(WindowsProbeText, DriverMessagesReadRightInAPipeAndOnAConsole)
{
    const std::string quoted = "database \"qxd\xC3\xBC\" does not exist";
    const ProcessResult plugin = RunProcess({PINGBASE_WINE, ThisBuild().probe, "Quendorix.ini"}, Env(), "", dir.path);
    EXPECT_EQ(plugin.out.rfind("PINGBASE CRITICAL - ", 0), 0u) << plugin.out;
    EXPECT_NE(plugin.out.find(quoted), std::string::npos) << plugin.out;
    const ProcessResult json =
        RunProcess({PINGBASE_WINE, ThisBuild().probe, "Quendorix.ini", "--format", "json"}, Env(), "", dir.path);
    EXPECT_NE(nlohmann::json::parse(json.out)["message"].get<std::string>().find(quoted), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("qxd\xC3\xBC"), std::string::npos) << "the json keeps the bytes, not \\u00fc: " << json.out;

    // The terminal wraps long lines, never inside a character.
    const std::string shown = OnTerminal({"Quendorix.ini"});
    EXPECT_NE(shown.find("PINGBASE CRITICAL - "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\xC3\xBC\" does"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xE2\x94\x9C\xE2\x95\x9D"), std::string::npos) << shown;
}

// explain as the probe: the driver's words as UTF-8 to a pipe, through
// WriteConsoleW to a console.
TEST_F(WindowsProbeText, ExplainReadsRightInAPipeAndOnAConsole)
{
    const std::string quoted = "database \"qxd\xC3\xBC\" does not exist";
    const ProcessResult piped =
        RunProcess({PINGBASE_WINE, ThisBuild().settings, "explain", "Quendorix.ini", "--connect"}, Env(), "", dir.path);
    EXPECT_NE(piped.out.find(quoted), std::string::npos) << piped.out;
    EXPECT_EQ(piped.status, 1);
    const std::string shown =
        WithoutCursorControls(OnTerminal({"explain", "Quendorix.ini", "--connect"}, ThisBuild().settings));
    EXPECT_NE(shown.find("  connect    failed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("qxd\xC3\xBC"), std::string::npos) << shown;
    // Not the UTF-8 bytes read in another code page (\xC3 as \xC3\x83).
    EXPECT_EQ(shown.find("\xC3\x83"), std::string::npos) << shown;
}

// The password typed at a console without echo: nothing of it shown, and
// the prompt's line ended, as the Enter that was not echoed would have.
TEST_F(WindowsProbeText, ThePasswordPromptEndsItsLine)
{
    const std::string shown = WithoutCursorControls(OnTerminal(
        {"write", "--dsn", "pg_ok", "--login", "qxuser", "--output", "Written.ini"}, ThisBuild().settings, "s3cretPw\r"));
    EXPECT_EQ(shown.find("s3cretPw"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Password:\r\r\n"), std::string::npos) << shown;
    const std::string written = ReadFileText(dir.path + "/Written.ini");
    EXPECT_NE(written.find("1;PASS;" + Stored("s3cretPw")), std::string::npos) << written;
}

// A password beyond ASCII typed at a console is taken as typed (not in the
// console's input code page) and stored in the ANSI code page, as every
// other input is.
TEST_F(WindowsProbeText, APasswordBeyondAsciiTypedAtTheConsoleIsStoredAsTyped)
{
    const std::string shown = WithoutCursorControls(
        OnTerminal({"write", "--dsn", "pg_ok", "--login", "qxuser", "--output", "Written.ini"}, ThisBuild().settings,
                   "Geheimnis-\xC3\xA4" "1\r"));
    EXPECT_EQ(shown.find("Geheimnis"), std::string::npos) << shown;
    const std::string written = ReadFileText(dir.path + "/Written.ini");
    EXPECT_NE(written.find("1;PASS;" + Stored("Geheimnis-\xE4" "1")), std::string::npos) << written << shown;
}

// --wait under Windows: each attempt in a child process that the probe ends
// when its time is up, so that a server that never answers costs one
// attempt, not the run; a ready server answers through the same path.
TEST_F(WindowsProbe, AWaitOutlastsAHungAttempt)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    WriteDataSourcesWithSilent(silent);
    const auto run = [&](const std::string& settings, const std::vector<std::string>& args) {
        dir.Write("Quendorix.ini", settings);
        std::vector<std::string> all{"Quendorix.ini", "--format", "json"};
        all.insert(all.end(), args.begin(), args.end());
        return RunWindows(ThisBuild().probe, all, dir.path, dir.path);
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

// A run's first file found in folder whose name begins with prefix, or
// "" when none came within seconds.
std::string AwaitFileNamed(const std::string& folder, const std::string& prefix, int seconds)
{
    for (int i = 0; i < 100 * seconds; ++i) {
        for (const std::string& name : FolderNames(folder))
            if (name.rfind(prefix, 0) == 0)
                return folder + "/" + name;
        usleep(10000);
    }
    return "";
}

// A run held up for longer than the sweep's hour keeps its temporary file
// (open without delete sharing) while another run writes the same report,
// and its own report, the deadline's, still lands.
TEST_F(WindowsProbe, ALiveRunsTemporaryFileIsNeverSweptHoweverOld)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    dir.Write("odbc.ini", ReadFileText(std::string(PINGBASE_TESTDB) + "/odbc.ini")
                              + "\n[pg_silent]\nDriver=pingbase-postgresql\n"
                                "Servername=127.0.0.1\nPort=" + std::to_string(silent.Port()) + "\nDatabase=qxdb\n");
    dir.Write("odbcinst.ini", ReadFileText(PINGBASE_TESTDB "/odbcinst.ini"));
    dir.Write("silent.ini", ConnectFile("pg_silent", "u", "p"));
    dir.Write("ready.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    CapturedProcess hung = StartWindows(ThisBuild().probe, {"silent.ini", "--format", "prometheus", "-t", "8",
                                                            "--output", "pingbase.prom"}, dir.path, dir.path);
    const std::string temporary = AwaitFileNamed(dir.path, ".pingbase.prom.tmp-", 30);
    ASSERT_FALSE(temporary.empty());
    ASSERT_TRUE(MakeTwoHoursOld(temporary));

    const ProcessResult other = RunWindows(ThisBuild().probe, {"ready.ini", "--format", "prometheus", "--output",
                                                               "pingbase.prom"}, dir.path, dir.path);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(access(temporary.c_str(), F_OK), 0) << "the live run's file was removed";

    const ProcessResult r = FinishCaptured(hung, 60);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(HasSeries(ReadFileText(dir.path + "/pingbase.prom"), "pingbase_up", "0"))
        << ReadFileText(dir.path + "/pingbase.prom");
    for (const std::string& name : FolderNames(dir.path))
        EXPECT_EQ(name.find(".pingbase.prom"), std::string::npos) << name;
}

// Two installations in one prometheus file, through the attempts of --wait:
// each instance told apart by its labels (the settings file's absolute
// Windows path among them), the file replaced whole.
TEST_F(WindowsProbe, SeveralInstancesInOneFileThroughAWait)
{
    dir.Write("Q.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    dir.Write("D.ini", ConnectFile("pg_down", servers["PG_USER"], "x"));
    // The wait holds the whole check of the server that is up: wine starting
    // the attempt's process, the driver's load and the connect, more than a
    // second on a loaded machine. What that check costs here, twice over.
    const ProcessResult ready = RunWindows(ThisBuild().probe, {"Q.ini", "--format", "json", "--wait", "20"}, dir.path,
                                           PINGBASE_TESTDB);
    ASSERT_EQ(ready.status, 0) << ready.out << ready.err;
    char wait[32];
    snprintf(wait, sizeof wait, "%.1f", 1.0 + 2 * ready.seconds);
    const ProcessResult r = RunWindows(ThisBuild().probe,
                                       {"Q.ini", "D.ini", "--format", "prometheus", "--wait", wait, "--interval", "0.3",
                                        "--label", "site=b", "--output", "pingbase.prom"},
                                       dir.path, PINGBASE_TESTDB);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string text = ReadFileText(dir.path + "/pingbase.prom");
    const std::string q = SettingsLabel(dir.path + "/Q.ini");
    const std::string d = SettingsLabel(dir.path + "/D.ini");
    EXPECT_NE(text.find("pingbase_up{" + q + ",site=\"b\"} 1"), std::string::npos) << text;
    EXPECT_NE(text.find("pingbase_up{" + d + ",site=\"b\"} 0"), std::string::npos) << text;
    EXPECT_NE(text.find("pingbase_info{" + d + ",site=\"b\",data_source=\"pg_down\"} 1"),
              std::string::npos) << text;
    EXPECT_EQ(FolderNames(dir.path).count("pingbase.prom"), 1u);
    for (const std::string& name : FolderNames(dir.path))
        EXPECT_EQ(name.find(".pingbase.prom"), std::string::npos) << name;
}

// The agents' formats as a Windows agent runs them: Checkmk's services
// named from the Windows path as the system writes it (slashes, no tag),
// one line each in the console's line ends; PRTG's document for a server
// that is down; both exit 0 with the state in the report.
TEST_F(WindowsProbe, CheckmkAndPrtgReports)
{
    dir.Write("Q.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    dir.Write("D.ini", ConnectFile("pg_down", servers["PG_USER"], "x"));
    std::string folder = "Z:" + dir.path;
    const ProcessResult checkmk =
        RunWindows(ThisBuild().probe, {"Q.ini", "D.ini", "--format", "checkmk"}, dir.path, PINGBASE_TESTDB);
    EXPECT_EQ(checkmk.status, 0) << checkmk.err;
    EXPECT_EQ(checkmk.out.rfind("0 \"pingbase " + folder + "/Q.ini\" time=", 0), 0u) << checkmk.out;
    EXPECT_NE(checkmk.out.find(" 3 clients, data source pg_ok, "), std::string::npos) << checkmk.out;
    EXPECT_NE(checkmk.out.find("\r\n2 \"pingbase " + folder + "/D.ini\" time="), std::string::npos) << checkmk.out;
    EXPECT_NE(checkmk.out.find(" server not reachable on data source pg_down "), std::string::npos) << checkmk.out;
    EXPECT_EQ(checkmk.out.substr(checkmk.out.size() - 2), "\r\n");
    const ProcessResult prtg = RunWindows(ThisBuild().probe, {"D.ini", "--format", "prtg"}, dir.path, PINGBASE_TESTDB);
    EXPECT_EQ(prtg.status, 0) << prtg.err;
    const nlohmann::json document = nlohmann::json::parse(prtg.out);
    EXPECT_EQ(document["prtg"]["result"][0]["channel"], "State");
    EXPECT_EQ(document["prtg"]["result"][0]["value"], 2);
    EXPECT_EQ(document["prtg"]["text"].get<std::string>().rfind("stage network: server not reachable", 0), 0u) << prtg.out;
}

// -v names the account the check ran as below the first line, in explain's
// words (DOMAIN\\user, and for a service account that it sees only the
// system data sources); json as a member. With --wait the attempts' children
// run as the same account.
TEST_F(WindowsProbe, VerboseAndJsonNameTheAccountAsExplainDoes)
{
    const std::string settings = ConnectFile("pg_down", servers["PG_USER"], "x");
    dir.Write("Quendorix.ini", settings);
    const ProcessResult explain =
        RunWindows(ThisBuild().settings, {"explain", "Quendorix.ini"}, dir.path, PINGBASE_TESTDB);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(explain.out, m, std::regex("\r\nAccount: ([^\\\\\r\n]+\\\\[^\r\n]+)\r\n")))
        << explain.out;
    const std::string account = m[1].str();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-v"}, {"-v", "--wait", "1", "--interval", "0.5"}}) {
        SCOPED_TRACE(args.size());
        const ProcessResult v = Probe(settings, args);
        const size_t end = v.out.find("\r\n");
        ASSERT_NE(end, std::string::npos) << v.out;
        EXPECT_EQ(v.out.rfind("PINGBASE CRITICAL - ", 0), 0u) << v.out;
        const std::string below = "Account: " + account + "\r\nconnect: SQLSTATE ";
        EXPECT_EQ(v.out.compare(end + 2, below.size(), below), 0) << v.out;
    }
    EXPECT_EQ(Probe(settings).out.find("Account:"), std::string::npos);
    const nlohmann::json j = nlohmann::json::parse(Probe(settings, {"--format", "json"}).out);
    EXPECT_EQ(j["account"], account);
}

// Under Windows too each file is checked in a child of its own, side by
// side: a silent server costs its own instance only, the instances after
// it are checked, and the run ends within one -t.
TEST_F(WindowsProbe, AHungInstanceCostsOnlyItself)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    WriteDataSourcesWithSilent(silent);
    dir.Write("Q.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    dir.Write("S.ini", ConnectFile("pg_silent", "u", "p"));
    dir.Write("D.ini", ConnectFile("pg_down", servers["PG_USER"], "x"));
    dir.Write("R.ini", ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]));
    // What one check of the server that is up costs here, twice over.
    const ProcessResult ready = RunWindows(ThisBuild().probe, {"Q.ini", "--format", "json"}, dir.path, dir.path);
    ASSERT_EQ(ready.status, 0) << ready.out << ready.err;
    const double slack = 1.0 + 2 * ready.seconds;
    const ProcessResult r = RunWindows(ThisBuild().probe,
                                       {"Q.ini", "S.ini", "D.ini", "R.ini", "--format", "prometheus", "-t", "3"},
                                       dir.path, dir.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_LT(r.seconds, 3.0 + slack) << r.out;
    const auto settings = [&](const char* name) { return SettingsLabel(dir.path + "/" + name); };
    const struct {
        const char* why;
        std::string said;
    } cases[] = {
        {"a database that answers", "pingbase_up{" + settings("Q.ini") + "} 1\n"},
        {"a silent server", settings("S.ini") + ",stage=\"timeout\",phase=\"connect\"} 1\n"},
        {"a closed port", settings("D.ini") + ",stage=\"network\""},
        {"the database that answers, after them", "pingbase_up{" + settings("R.ini") + "} 1\n"},
    };
    size_t previous = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const size_t at = r.out.find(c.said);
        EXPECT_NE(at, std::string::npos) << r.out;
        if (c.said.rfind("pingbase_up", 0) == 0 && at != std::string::npos) {
            EXPECT_GT(at, previous) << "out of order";
            previous = at;
        }
    }
}

// A process that Windows cannot start is the probe's own failure: UNKNOWN,
// stage probe, with the system's reason, for every instance; nothing was
// learnt of the database. Windows starts the child from the module's path,
// so a program renamed away while it runs (which Windows allows) can start
// no further child; the attempts made after that are the report.
TEST_F(WindowsProbe, AnAttemptThatCannotBeStartedIsUnknown)
{
    dir.Write("D.ini", ConnectFile("pg_down", servers["PG_USER"], "x"));
    dir.Write("E.ini", ConnectFile("pg_down", servers["PG_USER"], "y"));
    ASSERT_EQ(mkdir((dir.path + "/bin").c_str(), 0755), 0);
    const std::string probe = dir.path + "/bin/pingbase-probe.exe";
    ASSERT_EQ(RunProcess({"cp", ThisBuild().probe, probe}).status, 0);
    // What a check of a database that is down costs here, three times over:
    // the wait outlasts an attempt begun before the rename.
    const ProcessResult down = RunWindows(probe, {"D.ini", "--format", "json"}, dir.path, PINGBASE_TESTDB);
    ASSERT_EQ(down.status, 1) << down.out << down.err;
    const std::string wait = std::to_string(1.0 + 3 * down.seconds);
    CapturedProcess run = StartWindows(probe, {"D.ini", "E.ini", "--format", "checkmk", "--wait", wait, "--interval",
                                               "0.1", "--output", "report.txt"}, dir.path, PINGBASE_TESTDB);
    // The output's temporary file: the program is loaded and running.
    EXPECT_NE(AwaitFileNamed(dir.path, ".report.txt.tmp-", 10), "");
    ASSERT_EQ(rename(probe.c_str(), (dir.path + "/bin/moved.exe").c_str()), 0);
    const ProcessResult r = FinishCaptured(run, 60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // wine's 32-bit loader says on its own that the file could not be
    // opened ("wine: failed to open"); the probe says nothing there.
    std::istringstream errors(r.err);
    for (std::string line; std::getline(errors, line);)
        EXPECT_EQ(line.rfind("wine: ", 0), 0u) << line;
    const std::string report = ReadFileText(dir.path + "/report.txt");
    // ERROR_FILE_NOT_FOUND: the module's path names nothing now.
    const std::regex unknown("(^|\n)3 \"pingbase Z:[^\"\n]*/[DE]\\.ini\" [^ ]* the check could not be made: "
                             "cannot start a process: [^\n]+ \\(Windows error 2\\), after [0-9]+ attempts in ");
    EXPECT_EQ(std::distance(std::sregex_iterator(report.begin(), report.end(), unknown), std::sregex_iterator()), 2)
        << report;
}

// The child gets the handles it needs and no other: neither the output's
// temporary file, open for writing all through a wait, nor a handle that
// the probe itself inherited as inheritable (a careless parent's) reaches
// the child that loads the drivers. The parent that starts the probe names
// every file the probe and its children hold; the probe holding both shows
// that the look finds them.
TEST_F(WindowsProbe, AChildHoldsNoFileOfTheProbes)
{
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    WriteDataSourcesWithSilent(silent);
    // A silent server's attempts last their -t: two children side by side
    // to look into for all of it, however slowly a loaded machine lets the
    // look go round (a refused connect's child may end before it comes).
    dir.Write("S.ini", ConnectFile("pg_silent", "u", "p"));
    dir.Write("T.ini", ConnectFile("pg_silent", "v", "q"));
    dir.Write("D.ini", ConnectFile("pg_down", servers["PG_USER"], "x"));
    const ProcessResult r = RunWindows(ThisBuild().childHandles,
                                       {"handles.txt", "marker.txt", OnDriveZ(ThisBuild().probe), "S.ini", "T.ini",
                                        "D.ini", "--format", "prometheus", "--wait", "3", "-t", "2", "--interval",
                                        "0.1", "--output", "pingbase.prom"},
                                       dir.path, dir.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::istringstream lines(ReadFileText(dir.path + "/handles.txt"));
    std::set<std::string> programHolds, childrenHold;
    int children = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::string kind = line.substr(0, line.find(' '));
        const std::string file = line.substr(line.rfind('\\') + 1);
        const std::string name = file.rfind(".pingbase.prom.tmp-", 0) == 0 ? "the output's temporary file" : file;
        if (kind == "program")
            programHolds.insert(name);
        else if (kind == "child")
            childrenHold.insert(name);
        else if (kind == "seen")
            ++children;
    }
    EXPECT_GE(children, 2) << ReadFileText(dir.path + "/handles.txt");
    for (const char* file : {"marker.txt", "the output's temporary file"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(programHolds.count(file), 1u) << ReadFileText(dir.path + "/handles.txt");
        EXPECT_EQ(childrenHold.count(file), 0u) << ReadFileText(dir.path + "/handles.txt");
    }
}

// A wait keeps no handle of an attempt that has ended (its process, its
// thread): at no look does the probe hold more than the one child's that
// it is closing, where one handle left behind for each attempt adds up
// over a day's wait.
TEST_F(WindowsProbe, AWaitHoldsNoHandleOfAnAttemptPast)
{
    dir.Write("D.ini", ConnectFile("pg_down", servers["PG_USER"], "x"));
    const ProcessResult r = RunWindows(ThisBuild().childHandles,
                                       {"handles.txt", "marker.txt", OnDriveZ(ThisBuild().probe), "D.ini", "--format",
                                        "json", "--wait", "4", "--interval", "0.02"},
                                       dir.path, PINGBASE_TESTDB);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Two handles left behind (and one closing) by the third attempt; a
    // loaded machine starts a Windows process in half a second.
    const int attempts = nlohmann::json::parse(r.out)["attempts"].get<int>();
    ASSERT_GE(attempts, 3) << r.out;
    std::vector<unsigned> ended;
    std::istringstream lines(ReadFileText(dir.path + "/handles.txt"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ended ", 0) == 0)
            ended.push_back(static_cast<unsigned>(std::stoul(line.substr(6))));
    std::ostringstream looks;
    for (unsigned n : ended)
        looks << n << ' ';
    ASSERT_GE(ended.size(), 4u) << looks.str();
    EXPECT_LE(*std::max_element(ended.begin(), ended.end()), 1u)
        << attempts << " attempts; ended ones' handles at each look: " << looks.str();
}

// Its own CTest entry: the longest of the Windows probe's tests.
class WindowsProbeReportSize : public WindowsProbe {};

// No size of report makes up a result under Windows either: 500 files
// under long paths, each a real check in a child of its own, give a report
// of every instance (checkmk's, which says each one's reason), and one
// file with a 10,000-character label gives its report whole, a deadline's
// too. (A last word of fixed room made every instance past 64 KiB a
// timeout at once, without a check.)
TEST_F(WindowsProbeReportSize, NoSizeOfReportMakesUpATimeout)
{
    // The paths beyond MAX_PATH, within what Windows takes for a working
    // folder (wine refuses a longer one) and a command line (32,767
    // characters for the 500 names): a working folder just short of
    // MAX_PATH, the files in a folder of 40 characters under it.
    const size_t workingLength = 240;
    ASSERT_LT(OnDriveZ(dir.path).size() + 2, workingLength) << dir.path;
    const std::string working = dir.path + "/" + std::string(workingLength - OnDriveZ(dir.path).size() - 1, 'w');
    const std::string below(40, 'f');
    ASSERT_EQ(mkdir(working.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((working + "/" + below).c_str(), 0700), 0);
    const int files = 500;
    const std::string settings = ConnectFile("pg_ok", servers["PG_USER"], servers["PG_PASSWORD"]);
    std::vector<std::string> args;
    for (int i = 0; i < files; ++i) {
        dir.Write(working.substr(dir.path.size() + 1) + "/" + below + "/" + std::to_string(i) + ".ini", settings);
        args.push_back(below + "\\" + std::to_string(i) + ".ini");
    }
    args.insert(args.end(), {"--format", "checkmk", "-t", "60"});
    // 500 starts of wine's processes: half a minute on a quiet machine,
    // more beside the rest of the suite.
    CapturedProcess run = StartWindows(ThisBuild().probe, args, working, PINGBASE_TESTDB);
    const ProcessResult many = FinishCaptured(run, 300);
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_GT(many.out.size(), 100000u);   // well above 64 KiB
    const std::regex line("(\\d) \"(pingbase [^\"]*)\" [^ ]* (.*)\r");
    std::istringstream lines(many.out);
    std::set<std::string> services;
    int refused = 0;
    for (std::string text; std::getline(lines, text);) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
        services.insert(parts[2]);
        if (parts[1] == "3"
            && std::regex_match(parts[3].str(), std::regex("the check could not be made: cannot start a process: .+ "
                                                           "\\(Windows error 1359\\)"))) {
            // wine's CreateProcess now and then fails on a loaded machine
            // (ERROR_INTERNAL_ERROR): the probe says so, it makes nothing up.
            ++refused;
            continue;
        }
        EXPECT_EQ(parts[1], "0") << text;
        EXPECT_EQ(parts[3].str().rfind("3 clients, data source pg_ok, ", 0), 0u) << text;
    }
    EXPECT_EQ(services.size(), static_cast<size_t>(files));
    EXPECT_LE(refused, files / 100);

    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    WriteDataSourcesWithSilent(silent);
    const std::string label = "a=" + std::string(10000, 'v');
    const std::string labelled = "\",a=\"" + std::string(10000, 'v') + "\"} ";
    const struct {
        const char* why;
        std::string settings;
        std::vector<std::string> said;   // each in the report
        int status;
    } cases[] = {
        {"a database that answers", settings, {labelled + "1\n"}, 0},
        {"a silent server, its deadline's report", ConnectFile("pg_silent", "u", "p"),
         {labelled + "0\n", "stage=\"timeout\",phase=\"connect\"", "\npingbase_build_info{"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        dir.Write("Quendorix.ini", c.settings);
        const ProcessResult r = RunWindows(ThisBuild().probe, {"Quendorix.ini", "--format", "prometheus", "-t", "1",
                                                               "--label", label}, dir.path, dir.path);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& said : c.said)
            EXPECT_NE(r.out.find(said), std::string::npos) << said.substr(0, 40) << "\n" << r.out.substr(0, 300);
    }
}
