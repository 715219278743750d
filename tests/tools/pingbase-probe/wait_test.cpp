// --wait: a PostgreSQL that starts while the probe waits, one that hangs
// (stopped) and comes back, a wait that runs out against a closed port or a
// silent listener; -t over the settings file's reading (a huge file, one on
// a file system whose reads never return, a FIFO).
#include "hung_file.h"
#include "probe_support.h"
#include "settings_text.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <sstream>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
    ~LateServer()
    {
        // A stopped server hears no stop.
        if (const pid_t pid = Postmaster())
            kill(pid, SIGCONT);
        RunProcess(Command("stop"));
    }
    // The server's main process, from its pid file; 0 when it does not run.
    pid_t Postmaster() const
    {
        const std::string text = ReadFileText(env.at("PG_LATE_DATA") + "/postmaster.pid");
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }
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

// The probe's quick failure on this machine (a closed port): the slack
// that a bound on a run's length allows for starting processes.
double QuickRun(const ProbeServers& servers)
{
    const std::string settings = servers.Settings("quick.ini", servers.Pg("pg_down"));
    return RunProbe({settings, "--format", "json"}, servers.OdbcEnv()).seconds;
}

// How long after its end a wait may report: what ending the last
// attempt's child costs.
const double kWaitOverrun = 0.05;

// Whether a child of ours has not yet ended: not gone, not a zombie. Its
// command line cannot tell: it reads empty for a moment during its exec.
bool StillRunning(pid_t pid)
{
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// The attempts' processes of the probe on a settings file (those left
// running after the probe's end included), by their command line: their
// /proc folders.
std::vector<std::string> AttemptsOn(const std::string& settingsPath)
{
    const std::string wanted = std::string("--pingbase-probe-attempt") + '\0' + settingsPath + '\0';
    std::vector<std::string> found;
    for (const std::string& name : FolderNames("/proc"))
        if (name.find_first_not_of("0123456789") == std::string::npos
            && ReadFileText("/proc/" + name + "/cmdline").find(wanted) != std::string::npos)
            found.push_back("/proc/" + name);
    return found;
}

// A process's open descriptors: what each leads to, and whether it is
// closed on exec.
struct Descriptor {
    std::string target;
    bool closedOnExec = false;
};
std::map<int, Descriptor> Descriptors(const std::string& process)
{
    std::map<int, Descriptor> open;
    for (const std::string& name : FolderNames(process + "/fd")) {
        char target[4096];
        const ssize_t n = readlink((process + "/fd/" + name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        Descriptor d;
        d.target.assign(target, static_cast<size_t>(n));
        const std::string info = ReadFileText(process + "/fdinfo/" + name);
        const size_t flags = info.find("flags:");
        d.closedOnExec = flags != std::string::npos && (std::stoul(info.substr(flags + 6), nullptr, 8) & O_CLOEXEC);
        open[std::stoi(name)] = d;
    }
    return open;
}

// The report's lines that name one instance (its settings path), joined.
std::string InstanceLines(const std::string& report, const std::string& path)
{
    std::string lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.find("settings=\"" + path + "\"") != std::string::npos)
            lines += line + "\n";
    return lines;
}

// What each instance of a run over several files must report.
struct InstanceCase {
    const char* why;
    std::string path;
    std::vector<std::string> said;   // in the instance's lines, each
};

// Runs the probe over the cases' files (prometheus, args after them) and
// checks each instance's lines, and that they come in the order given.
ProcessResult CheckEveryInstance(const ProbeServers& servers, const std::vector<InstanceCase>& cases,
                                 const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    for (const InstanceCase& c : cases)
        argv.push_back(c.path);
    argv.insert(argv.end(), {"--format", "prometheus"});
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult probe = RunProbe(argv, servers.OdbcEnv());
    size_t previous = 0;
    for (const InstanceCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string lines = InstanceLines(probe.out, c.path);
        for (const std::string& said : c.said)
            EXPECT_NE(lines.find(said), std::string::npos) << said << " in\n" << lines;
        const size_t at = probe.out.find("settings=\"" + c.path + "\"");
        EXPECT_GE(at, previous) << "out of order";
        previous = at == std::string::npos ? previous : at;
    }
    return probe;
}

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
    EXPECT_NE(probe.out.find(" attempts in 1.0"), std::string::npos) << probe.out;
    // The total is the whole wait's, beside the attempts.
    EXPECT_NE(probe.out.find(" | time=1.0"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find(" attempts="), std::string::npos) << probe.out;
    EXPECT_EQ(probe.status, 2);
}

// The server accepts the connection and says nothing while it is stopped:
// each attempt hangs until its -t, and the wait goes on until the server,
// continued, answers.
TEST(ProbeWait, ReadyAfterAStoppedServerIsContinued)
{
    ProbeServers servers;
    ASSERT_FALSE(servers.env["PG_LATE_PORT"].empty()) << "the database servers were not started";
    LateServer late(servers.env);
    late.Start();
    const pid_t postmaster = late.Postmaster();
    ASSERT_GT(postmaster, 0);
    ASSERT_EQ(kill(postmaster, SIGSTOP), 0);
    const std::string settings = servers.Settings("Quendorix.ini", servers.Pg("pg_late"));
    ProcessResult probe;
    std::thread waiting([&] {
        probe = RunProbe({settings, "--format", "json", "--wait", "60", "-t", "1", "--interval", "0.2"},
                         servers.OdbcEnv());
    });
    // Longer than two attempts' worth of -t and interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    kill(postmaster, SIGCONT);
    waiting.join();
    const nlohmann::json j = ParseJson(probe.out);
    EXPECT_EQ(j["ok"], true) << probe.out;
    EXPECT_EQ(j["clients"], 3);
    EXPECT_GE(j["attempts"].get<int>(), 3) << probe.out;
    EXPECT_GE(j["waitedSeconds"].get<double>(), 3.5) << probe.out;
    EXPECT_EQ(probe.status, 0);
    EXPECT_LT(probe.seconds, 30.0);
}

// Every attempt hangs: each ends at its -t, and the run ends with the wait.
TEST(ProbeWait, ASilentListenerForTheWholeWaitEndsWithTheWait)
{
    ProbeServers servers;
    const double slack = 1.0 + 3 * QuickRun(servers);
    for (const char* dsn : {"pg_silent", "my_silent"}) {
        SCOPED_TRACE(dsn);
        const std::string settings = servers.Settings("Quendorix.ini", ConnectFile(dsn, "u", "p"));
        const ProcessResult probe = RunProbe({settings, "--format", "json", "--wait", "3", "-t", "1", "--interval",
                                              "0.2"}, servers.OdbcEnv());
        const nlohmann::json j = ParseJson(probe.out);
        EXPECT_EQ(j["ok"], false);
        EXPECT_EQ(j["stage"], "timeout") << probe.out;
        EXPECT_GE(j["attempts"].get<int>(), 2) << probe.out;
        // The report is the last attempt that had its whole -t, not the one
        // the end of the wait cut short.
        EXPECT_NE(j.value("message", "").find(": no answer within 1.000 s"), std::string::npos) << probe.out;
        EXPECT_GE(j["seconds"]["connect"].get<double>(), 0.9) << probe.out;
        EXPECT_EQ(probe.status, 1);
        EXPECT_GE(probe.seconds, 3.0);
        EXPECT_LT(probe.seconds, 3.0 + slack) << probe.out;
        // The attempt the end cut short is ended at the end, not after it.
        EXPECT_LT(j["waitedSeconds"].get<double>(), 3.0 + kWaitOverrun) << probe.out;
    }
}

// A settings file of pairs that answer no lookup, of about megabytes MB.
void WriteLargeSettings(const std::string& path, size_t megabytes, const std::string& entries)
{
    const std::string pair = "[OTHER];Section;\n1;OTHER;00112233445566778899AABBCCDDEEFF\n";
    std::string block;
    while (block.size() < (1u << 20))
        block += pair;
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (size_t i = 0; i < megabytes; ++i)
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
    std::fputs(entries.c_str(), file);
    ASSERT_EQ(std::fclose(file), 0);
}

// Reading the settings file counts against -t: a file that takes this
// machine many seconds to read (its size from the time a small one takes)
// ends with a timeout report after about a second, once alone and
// once in a wait.
TEST(ProbeWait, ASettingsFileTooLargeToReadMeetsTheTimeout)
{
    ProbeServers servers;
    const double slack = 0.5 + 3 * QuickRun(servers);
    const std::string path = servers.dir.path + "/large.ini";
    const size_t sample = 32;
    WriteLargeSettings(path, sample, "");
    // The sample's time less the program's start, and ten times that much
    // file: a loaded machine that measured the sample slowly, or a cache
    // that reads the large file fast, must still leave it unread after 1 s.
    const double quick = QuickRun(servers);
    const double sampleSeconds =
        std::max(0.005, RunProbe({path, "--format", "json"}, servers.OdbcEnv()).seconds - quick);
    const size_t megabytes = std::min<size_t>(2048, std::max<size_t>(64, static_cast<size_t>(sample * 10.0 / sampleSeconds)));
    WriteLargeSettings(path, megabytes, servers.Pg());
    const struct {
        const char* why;
        std::vector<std::string> args;
        double seconds;   // what the run may take, besides the slack
        int attempts;     // at least
        double last;      // what the last attempt took at least: the wait's last one has what remains
    } cases[] = {
        {"one attempt", {"-t", "1"}, 1.0, 1, 0.9},
        {"a wait", {"-t", "1", "--wait", "2.5", "--interval", "0.1"}, 2.5, 2, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args{path, "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult probe = RunProbe(args, servers.OdbcEnv());
        const nlohmann::json j = ParseJson(probe.out);
        EXPECT_EQ(j["stage"], "timeout") << probe.out << megabytes << " MB";
        EXPECT_EQ(j["seconds"]["connect"], nullptr) << probe.out;
        EXPECT_GE(j["seconds"]["total"].get<double>(), c.last) << probe.out;
        EXPECT_GE(j["attempts"].get<int>(), c.attempts) << probe.out;
        if (c.attempts > 1) {
            EXPECT_GE(j["waitedSeconds"].get<double>(), c.seconds) << probe.out;
        }
        EXPECT_EQ(probe.status, 1);
        EXPECT_LT(probe.seconds, c.seconds + slack) << probe.out;
    }
    // The plugin line has no negative time either.
    const ProcessResult plugin = RunProbe({path, "-t", "1"}, servers.OdbcEnv());
    EXPECT_EQ(plugin.out.rfind("PINGBASE CRITICAL - timeout reading the settings file: not read within 1.000 s | ", 0), 0u)
        << plugin.out;
    EXPECT_EQ(plugin.out.find("=-"), std::string::npos) << plugin.out;
    EXPECT_EQ(plugin.status, 2) << plugin.out;
    std::remove(path.c_str());
}

// A FIFO without a writer would block its open: the reader takes only
// regular files and decides without blocking, so the answer comes at once.
TEST(ProbeWait, AFifoWithoutAWriterIsRefusedAtOnce)
{
    ProbeServers servers;
    const double slack = 0.5 + 3 * QuickRun(servers);
    const std::string path = servers.dir.path + "/fifo.ini";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--wait", "1", "--interval", "0.1"}}) {
        std::vector<std::string> args{path, "--format", "json", "-t", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult probe = RunProbe(args, servers.OdbcEnv());
        const nlohmann::json j = ParseJson(probe.out);
        EXPECT_EQ(j["stage"], "settings") << probe.out;
        EXPECT_LT(probe.seconds, (extra.empty() ? 0.0 : 1.0) + slack) << probe.out;
    }
}

// When a file was last written, in seconds of the system clock since 1970
// (-1 when there is no such file).
double WrittenAt(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return -1;
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

double SystemSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A settings file on a file system whose reads never return (a FUSE file
// system of the test's own): alone, the report is there at -t although the
// process itself cannot end until the kernel lets its read go; in a wait,
// each attempt is ended and the run ends with the wait.
TEST(ProbeWait, ASettingsFileWhoseReadNeverReturnsMeetsTheTimeout)
{
    ProbeServers servers;
    double slack = 0.5 + 3 * QuickRun(servers);
    {
        HungFile hung;
        if (!hung.Available())
            GTEST_SKIP() << "no FUSE file system of our own: " << hung.Why();
        const std::string output = servers.dir.path + "/report.json";
        const double started = SystemSeconds();
        CapturedProcess probe = StartCaptured({PINGBASE_PROBE_EXE, hung.Path(), "--format", "json", "-t", "1", "--output",
                                               output}, servers.OdbcEnv());
        // The report's time is its write, not its arrival: the sync before
        // the rename may wait behind other programs' writes to the disk.
        double reported = -1;
        while (reported < 0 && SystemSeconds() - started < 10) {
            if (!ReadFileText(output).empty())
                reported = WrittenAt(output) - started;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        hung.Abort();
        const ProcessResult r = FinishCaptured(probe, 30);
        // A machine busy enough to delay the probe's start shows it in a
        // quick run after the measured one as well.
        slack = std::max(slack, 0.5 + 3 * QuickRun(servers));
        EXPECT_GE(reported, 0.9) << "no report within 10 s";
        EXPECT_LT(reported, 1.0 + slack);
        const nlohmann::json j = ParseJson(ReadFileText(output));
        EXPECT_EQ(j["stage"], "timeout") << j.dump();
        EXPECT_EQ(j["phase"], "settings") << j.dump();
        EXPECT_EQ(r.status, 1);
    }
    // In a wait, the attempt's child cannot be ended either: it is the one
    // left, and no other attempt starts beside it (short attempts and
    // intervals would otherwise leave one each). The report is its
    // timeout, one attempt made, at the end of the wait.
    HungFile hung;
    ASSERT_TRUE(hung.Available()) << hung.Why();
    CapturedProcess probe = StartCaptured({PINGBASE_PROBE_EXE, hung.Path(), "--format", "json", "-t", "0.2", "--wait",
                                           "2.5", "--interval", "0.01"}, servers.OdbcEnv());
    size_t most = 0;
    const auto started = std::chrono::steady_clock::now();
    while (StillRunning(probe.pid) && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        most = std::max(most, AttemptsOn(hung.Path()).size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const ProcessResult r = FinishCaptured(probe, 30);
    const size_t left = AttemptsOn(hung.Path()).size();
    hung.Abort();
    const nlohmann::json j = ParseJson(r.out);
    EXPECT_EQ(j["stage"], "timeout") << r.out;
    EXPECT_EQ(j["phase"], "settings") << r.out;
    EXPECT_EQ(j["attempts"], 1) << r.out;
    EXPECT_GE(j["waitedSeconds"].get<double>(), 2.5) << r.out;
    EXPECT_LT(j["waitedSeconds"].get<double>(), 2.5 + kWaitOverrun) << r.out;
    EXPECT_EQ(most, 1u);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.seconds, 2.5 + slack) << r.out;
}

// An attempt's child holds its standard three, its channel and the
// settings file it reads, nothing of the parent's (the --output file's
// temporary file above all), and what it opened itself is closed on exec,
// kept from what a driver starts. Seen from outside while the child waits
// in its read of a hung file.
TEST(ProbeWait, AnAttemptsChildHoldsOnlyWhatItNeeds)
{
    ProbeServers servers;
    HungFile hung;
    if (!hung.Available())
        GTEST_SKIP() << "no FUSE file system of our own: " << hung.Why();
    const std::string output = servers.dir.path + "/report.prom";
    CapturedProcess probe = StartCaptured({PINGBASE_PROBE_EXE, hung.Path(), "--format", "prometheus", "-t", "1",
                                           "--wait", "1.5", "--interval", "0.1", "--output", output},
                                          servers.OdbcEnv());
    std::map<int, Descriptor> child;
    const auto started = std::chrono::steady_clock::now();
    const auto reading = [&hung](const std::map<int, Descriptor>& open) {
        for (const auto& d : open)
            if (d.second.target == hung.Path())
                return true;
        return false;
    };
    while (!reading(child) && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<std::string> attempts = AttemptsOn(hung.Path());
        if (!attempts.empty())
            child = Descriptors(attempts[0]);
    }
    const std::map<int, Descriptor> parent = Descriptors("/proc/" + std::to_string(probe.pid));
    const ProcessResult r = FinishCaptured(probe, 30);
    hung.Abort();
    ASSERT_TRUE(reading(child)) << "the attempt's child was not seen reading the file";
    std::vector<int> numbers;
    for (const auto& d : child)
        numbers.push_back(d.first);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(child[0].target, "/dev/null");
    EXPECT_EQ(child[3].target.rfind("pipe:", 0), 0u) << child[3].target;
    EXPECT_TRUE(child[3].closedOnExec);
    EXPECT_EQ(child[4].target, hung.Path());
    EXPECT_TRUE(child[4].closedOnExec);
    // The parent's own temporary file is closed on exec too.
    size_t temporaries = 0;
    for (const auto& d : parent) {
        if (d.second.target.find("/.report.prom") != std::string::npos) {
            ++temporaries;
            EXPECT_TRUE(d.second.closedOnExec) << d.second.target;
        }
    }
    EXPECT_EQ(temporaries, 1u);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
}

// The child of an attempt is the program that is running: replacing its
// file during a wait (an upgrade), or planting a program where the
// running one's link would lead a follower of its path, changes nothing.
// The planted programs would report a success on the attempt's channel.
TEST(ProbeWait, AttemptsRunTheRunningProgramAfterItsFileWasReplaced)
{
    ProbeServers servers;
    const std::string settings = servers.Settings("Quendorix.ini", servers.Pg("pg_down"));
    const std::string copy = servers.dir.path + "/pingbase-probe";
    ASSERT_EQ(RunProcess({"/bin/cp", PINGBASE_PROBE_EXE, copy}).status, 0);
    const std::string marker = servers.dir.path + "/planted-ran";
    const std::string planted = "#!/bin/sh\ntouch '" + marker + "'\necho 'result {}' >&3\n";
    CapturedProcess probe = StartCaptured({copy, settings, "--format", "json", "--wait", "2", "--interval", "0.1"},
                                          servers.OdbcEnv());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    servers.dir.Write("pingbase-probe (deleted)", planted, 0755);
    servers.dir.Write("pingbase-probe.new", planted, 0755);
    ASSERT_EQ(std::rename((copy + ".new").c_str(), copy.c_str()), 0);
    const ProcessResult r = FinishCaptured(probe, 30);
    const nlohmann::json j = ParseJson(r.out);
    EXPECT_EQ(j["stage"], "network") << r.out << r.err;
    EXPECT_GE(j["attempts"].get<int>(), 6) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFileText(marker), "") << "a planted program ran";
    EXPECT_EQ(access(marker.c_str(), F_OK), -1);
}

// Attempts too short for the child even to start (-t of a millisecond) are
// timeouts before the settings file, never a success or a silence.
TEST(ProbeWait, AnAttemptTooShortToStartIsATimeout)
{
    ProbeServers servers;
    const std::string settings = servers.Settings("Quendorix.ini", servers.Pg());
    const ProcessResult probe = RunProbe({settings, "--format", "json", "--wait", "0.5", "-t", "0.001", "--interval",
                                          "0.05"}, servers.OdbcEnv());
    const nlohmann::json j = ParseJson(probe.out);
    EXPECT_EQ(j["stage"], "timeout") << probe.out;
    EXPECT_EQ(j["phase"], "settings") << probe.out;
    EXPECT_GE(j["attempts"].get<int>(), 2) << probe.out;
    EXPECT_GE(j["seconds"]["total"].get<double>(), 0.0) << probe.out;
    EXPECT_EQ(probe.status, 1);
}

// A process the probe cannot start (the user's process limit reached) is
// the probe's own failure, UNKNOWN in every format with the system's
// reason: nothing was learnt of the database.
TEST(ProbeWait, AnAttemptThatCannotBeStartedIsUnknown)
{
    TempDir dir;
    const std::string settings = dir.Write("Quendorix.ini", "", 0644);
    const std::string probe = ProbeForAnotherUser(dir.path);
    ASSERT_NE(probe, "");
    std::vector<std::string> command = WithNoProcessToSpare();
    command.insert(command.end(), {probe, settings, "--wait", "0.3", "--interval", "0.1"});
    ExpectTheProbesOwnFailure(
        command, "the check could not be made: cannot start a process: Resource temporarily unavailable", "settings");
}

// Each file in a child of its own, side by side: a silent server, a
// stopped one, a settings file whose read never returns and a driver that
// crashes each cost their own instance only, and the run ends within one
// -t; the report holds every instance in the order given, each with what
// its own check did. (One after another, the first hang ended the run and
// hid every instance after it.)
TEST(ProbeInstances, AHungInstanceCostsOnlyItself)
{
    ProbeServers servers;
    ASSERT_FALSE(servers.env["PG_LATE_PORT"].empty()) << "the database servers were not started";
    const double slack = 1.0 + 3 * QuickRun(servers);
    LateServer late(servers.env);
    late.Start();
    const pid_t postmaster = late.Postmaster();
    ASSERT_GT(postmaster, 0);
    ASSERT_EQ(kill(postmaster, SIGSTOP), 0);
    HungFile hung;
    ASSERT_TRUE(hung.Available()) << hung.Why();
    servers.dir.Write("odbc.ini", ReadFileText(servers.odbcIni) + "\n[crashing]\nDriver=" PINGBASE_CRASHING_DRIVER "\n");
    const std::string good = servers.Settings("good.ini", servers.Pg());
    const std::vector<InstanceCase> cases = {
        {"a database that answers", good, {"pingbase_up{", "} 1\n", "pingbase_clients{"}},
        {"a silent server", servers.Settings("silent.ini", ConnectFile("my_silent", "u", "p")),
         {"} 0\n", "stage=\"timeout\",phase=\"connect\""}},
        {"a stopped server", servers.Settings("stopped.ini", servers.Pg("pg_late")),
         {"} 0\n", "stage=\"timeout\",phase=\"connect\""}},
        {"a file whose read never returns", hung.Path(), {"} 0\n", "stage=\"timeout\",phase=\"settings\""}},
        {"a driver that crashes", servers.Settings("crashing.ini", ConnectFile("crashing", "u", "p")),
         {"pingbase_up{", "} 0\n", "stage=\"probe\""}},
        {"a closed port", servers.Settings("down.ini", servers.Pg("pg_down")), {"} 0\n", "stage=\"network\""}},
        {"the same database again, last", servers.Settings("good2.ini", servers.Pg()),
         {"pingbase_up{", "} 1\n", "pingbase_clients{"}},
    };
    const ProcessResult probe = CheckEveryInstance(servers, cases, {"-t", "2"});
    kill(postmaster, SIGCONT);
    hung.Abort();
    EXPECT_EQ(probe.status, 1) << probe.err;
    EXPECT_LT(probe.seconds, 2.0 + slack) << probe.out;

    // A timeout that counts as ok no longer hides a database that is down.
    const std::vector<InstanceCase> okTimeout = {
        {"a silent server", servers.Settings("silent.ini", ConnectFile("my_silent", "u", "p")), {"} 0\n"}},
        {"a closed port after it", servers.Settings("down.ini", servers.Pg("pg_down")), {"stage=\"network\""}},
    };
    EXPECT_EQ(CheckEveryInstance(servers, okTimeout, {"-t", "1:ok"}).status, 1);

    // The crash in words, where a format carries them: how its child ended.
    // A sanitized build's child would end by its sanitizer's exit instead of
    // the signal, unless told to leave SIGSEGV alone.
    std::vector<std::pair<std::string, std::string>> env = servers.OdbcEnv();
    env.push_back({"ASAN_OPTIONS", "handle_segv=0"});
    const ProcessResult words = RunProbe({servers.dir.path + "/crashing.ini", good, "--format", "checkmk"}, env);
    EXPECT_NE(words.out.find("the check could not be made: it ended with status " + std::to_string(128 + SIGSEGV)
                             + " and no report"),
              std::string::npos)
        << words.out;
}

// More files than are checked side by side: every one is checked, each its
// whole -t, and the run ends within -t for each round of them.
TEST(ProbeInstances, TheRunEndsWithinATimeoutPerRound)
{
    ProbeServers servers;
    const double slack = 1.0 + 3 * QuickRun(servers);
    std::vector<InstanceCase> cases;
    for (int i = 0; i < INSTANCES_SIDE_BY_SIDE + 2; ++i)
        cases.push_back({"a silent server", servers.Settings(std::to_string(i) + ".ini", ConnectFile("my_silent", "u", "p")),
                         {"stage=\"timeout\",phase=\"connect\"", "pingbase_check_phase_duration_seconds"}});
    const ProcessResult probe = CheckEveryInstance(servers, cases, {"-t", "1"});
    EXPECT_EQ(probe.status, 1);
    // Two rounds: none of the last two was cut short by the first round.
    EXPECT_GE(probe.seconds, 2 * 0.95) << probe.out;
    EXPECT_LT(probe.seconds, 2 * 1.0 + slack) << probe.out;
}

// --wait over several files: all of them wait at once, and the run ends
// within the wait (one after another it took files x SECONDS).
TEST(ProbeInstances, SeveralFilesWaitTogether)
{
    ProbeServers servers;
    const double slack = 1.0 + 3 * QuickRun(servers);
    std::vector<InstanceCase> cases;
    for (const char* name : {"a.ini", "b.ini", "c.ini"})
        cases.push_back({"a closed port", servers.Settings(name, servers.Pg("pg_down")),
                         {"stage=\"network\"", "pingbase_check_attempts{"}});
    cases.push_back({"a database that answers", servers.Settings("good.ini", servers.Pg()),
                     {"} 1\n", "pingbase_check_attempts{" + InstanceLabels(servers.dir.path + "/good.ini") + "} 1\n"}});
    const ProcessResult probe = CheckEveryInstance(servers, cases, {"--wait", "2", "--interval", "0.3"});
    EXPECT_EQ(probe.status, 1);
    EXPECT_GE(probe.seconds, 2.0) << probe.out;
    EXPECT_LT(probe.seconds, 2.0 + slack) << probe.out;
    for (size_t i = 0; i < 3; ++i) {
        const std::string lines = InstanceLines(probe.out, cases[i].path);
        const size_t at = lines.find("pingbase_check_attempts{");
        ASSERT_NE(at, std::string::npos);
        const size_t value = lines.find("} ", at) + 2;
        EXPECT_GE(std::stoi(lines.substr(value)), 3) << lines;
    }
}
