// pingbase-probe's --output and standard output against what the disk, the
// folder and a kill can do: a full disk under the deadline's last word, a
// link planted in the folder, a run killed while it wrote.
#include "process.h"
#include "scripted_postgres.h"
#include "settings_text.h"
#include "silent_listener.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kGoodReport = "pingbase_up 1\n";

// A folder with two data sources: pg_silent never speaks (only the tool's
// deadline ends its check), pg_ready counts three clients.
struct Folder {
    Folder()
    {
        dir.Write("odbc.ini", "[pg_silent]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\nServername=127.0.0.1\n"
                              "Port=" + std::to_string(silent.Port()) + "\nDatabase=qxdb\nSSLmode=disable\n\n"
                              + ready.OdbcSection("pg_ready"));
        dir.Write("odbcinst.ini", "");
        silentSettings = dir.Write("silent.ini", ConnectFile("pg_silent", "u", "p"));
        readySettings = dir.Write("ready.ini", ConnectFile("pg_ready", "u", "p"));
    }
    // The probe, through sh for what the shell sets up first (a limit, a
    // redirection).
    ProcessResult Probe(const std::string& before, std::vector<std::string> args, const std::string& redirect = "") const
    {
        std::vector<std::string> argv{"sh", "-c", before + " exec \"$0\" \"$@\" " + redirect, PINGBASE_PROBE_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, {{"ODBCINI", dir.path + "/odbc.ini"}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}},
                          "", "", 60);
    }
    SilentListener silent;
    ScriptedPostgres ready{PostgresScript{}};
    TempDir dir;
    std::string silentSettings;
    std::string readySettings;
};

// A run that the silent server holds up, writing output: started, and
// returned once its temporary file is there (names: what the folder of
// output, empty before, then holds).
CapturedProcess StartHungRun(const Folder& f, const std::string& output, const char* timeout,
                             std::set<std::string>* names)
{
    CapturedProcess child = StartCaptured({PINGBASE_PROBE_EXE, f.silentSettings, "--format", "prometheus", "-t",
                                           timeout, "--output", output},
                                          {{"ODBCINI", f.dir.path + "/odbc.ini"}, {"ODBCSYSINI", f.dir.path},
                                           {"PINGBASE_KEY", UNSET}});
    const std::string folder = output.substr(0, output.rfind('/'));
    for (int i = 0; i < 1000 && names->empty(); ++i) {
        usleep(10000);
        *names = FolderNames(folder);
    }
    return child;
}

// A file-size limit of 0 with SIGXFSZ ignored fails every write as a full
// disk does.
const char kFullDisk[] = "ulimit -f 0; trap '' XFSZ;";

} // namespace

TEST(ProbeOutput, AFullDiskKeepsTheLastGoodReportOnEitherPath)
{
    const Folder f;
    const struct {
        const char* why;
        std::string settings;
    } cases[] = {
        {"the report after the check", f.readySettings},
        {"the deadline's last word", f.silentSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir textfiles;
        const std::string output = textfiles.Write("pingbase.prom", kGoodReport, 0644);
        for (const char* format : {"plugin", "json", "prometheus"}) {
            SCOPED_TRACE(format);
            const ProcessResult r =
                f.Probe(kFullDisk, {c.settings, "--format", format, "-t", "1", "--output", output});
            EXPECT_EQ(r.status, 3) << r.out << r.err;
            EXPECT_EQ(r.err.rfind("pingbase-probe: ", 0), 0u) << "not silently";
            EXPECT_EQ(ReadFileText(output), kGoodReport);
            EXPECT_EQ(FolderNames(textfiles.path), (std::set<std::string>{"pingbase.prom"}));
        }
    }
}

TEST(ProbeOutput, AFullStandardOutputIsAFailureOnEitherPath)
{
    const Folder f;
    for (const std::string& settings : {f.readySettings, f.silentSettings}) {
        for (const char* format : {"plugin", "json", "prometheus"}) {
            SCOPED_TRACE(settings + " " + format);
            const ProcessResult r = f.Probe("", {settings, "--format", format, "-t", "1"}, ">/dev/full");
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_EQ(r.err.rfind("pingbase-probe: ", 0), 0u) << "not silently";
        }
    }
}

TEST(ProbeOutput, APlantedLinkIsReplacedNeverWrittenThrough)
{
    const Folder f;
    TempDir elsewhere;
    const std::string important = elsewhere.Write("important.conf", "keep\n", 0644);
    TempDir textfiles;
    ASSERT_EQ(chmod(textfiles.path.c_str(), 01777), 0);   // anyone may plant a link here
    const std::string output = textfiles.path + "/pingbase.prom";
    ASSERT_EQ(symlink(important.c_str(), output.c_str()), 0);
    for (const std::string& settings : {f.readySettings, f.silentSettings}) {
        SCOPED_TRACE(settings);
        const ProcessResult r = f.Probe("", {settings, "--format", "prometheus", "-t", "1", "--output", output});
        EXPECT_LE(r.status, 1) << r.err;
        EXPECT_EQ(ReadFileText(important), "keep\n");
        struct stat info {};
        ASSERT_EQ(lstat(output.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_NE(ReadFileText(output).find("pingbase_up "), std::string::npos);
        // Planted again for the deadline's case.
        unlink(output.c_str());
        ASSERT_EQ(symlink(important.c_str(), output.c_str()), 0);
    }
    chmod(textfiles.path.c_str(), 0700);
}

TEST(ProbeOutput, WhatAKilledRunLeftIsRemovedByTheNextOnceStale)
{
    const Folder f;
    TempDir textfiles;
    const std::string output = textfiles.path + "/pingbase.prom";
    std::set<std::string> names;
    CapturedProcess child = StartHungRun(f, output, "30", &names);
    kill(child.pid, SIGKILL);
    FinishCaptured(child, 10);
    ASSERT_EQ(names.size(), 1u);
    const std::string left = *names.begin();
    EXPECT_EQ(FolderNames(textfiles.path), names) << "SIGKILL cannot be handled: the file stays";
    EXPECT_EQ(left.rfind(".pingbase.prom.tmp-", 0), 0u) << left;
    EXPECT_NE(left.substr(left.size() - 5), ".prom") << "node_exporter would read it";

    // Not yet stale: another run may still be writing it.
    ASSERT_EQ(f.Probe("", {f.readySettings, "--format", "prometheus", "--output", output}).status, 0);
    EXPECT_EQ(FolderNames(textfiles.path), (std::set<std::string>{"pingbase.prom", left}));
    ASSERT_TRUE(MakeTwoHoursOld(textfiles.path + "/" + left));
    ASSERT_EQ(f.Probe("", {f.readySettings, "--format", "prometheus", "--output", output}).status, 0);
    EXPECT_EQ(FolderNames(textfiles.path), (std::set<std::string>{"pingbase.prom"}));
}

// A run that outlasts the sweep's hour (a long --wait, a hung server) keeps
// its temporary file while other runs write the same report, and its own
// report still lands: here the deadline's last word, written after another
// run swept the folder.
TEST(ProbeOutput, ALiveRunsTemporaryFileIsNeverSweptHoweverOld)
{
    const Folder f;
    TempDir textfiles;
    const std::string output = textfiles.path + "/pingbase.prom";
    std::set<std::string> names;
    CapturedProcess hung = StartHungRun(f, output, "4", &names);
    ASSERT_EQ(names.size(), 1u);
    const std::string temporary = textfiles.path + "/" + *names.begin();
    ASSERT_TRUE(MakeTwoHoursOld(temporary));

    const ProcessResult other = f.Probe("", {f.readySettings, "--format", "prometheus", "--output", output});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(access(temporary.c_str(), F_OK), 0) << "the live run's file was removed";

    const ProcessResult r = FinishCaptured(hung, 30);
    EXPECT_EQ(r.err, "");
    // The hung run's report, down, not the other's.
    EXPECT_TRUE(std::regex_search(ReadFileText(output), std::regex("\npingbase_up\\{[^}]*\\} 0\n")))
        << ReadFileText(output);
    EXPECT_EQ(FolderNames(textfiles.path), (std::set<std::string>{"pingbase.prom"}));
}

TEST(ProbeOutput, EverySignalThatEndsARunRemovesItsTemporaryFile)
{
    const Folder f;
    // Those of a terminal, of timeout -s, of a CPU limit, a real-time one.
    for (int signalNumber : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TempDir textfiles;
        const std::string output = textfiles.Write("pingbase.prom", kGoodReport, 0644);
        CapturedProcess child = StartCaptured({PINGBASE_PROBE_EXE, f.silentSettings, "--format", "prometheus", "-t",
                                               "30", "--output", output},
                                              {{"ODBCINI", f.dir.path + "/odbc.ini"}, {"ODBCSYSINI", f.dir.path},
                                               {"PINGBASE_KEY", UNSET}});
        bool writing = false;
        for (int i = 0; i < 1000 && !writing; ++i) {
            usleep(10000);
            writing = FolderNames(textfiles.path).size() == 2;
        }
        kill(child.pid, signalNumber);
        const ProcessResult r = FinishCaptured(child, 10);
        EXPECT_TRUE(writing);
        EXPECT_EQ(r.signal, signalNumber);
        EXPECT_EQ(ReadFileText(output), kGoodReport);
        EXPECT_EQ(FolderNames(textfiles.path), (std::set<std::string>{"pingbase.prom"}));
    }
}
