// A child process run for a bounded time, on POSIX.
#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// The child's standard input is nowhere, not the parent's: a child must not
// take, or wait for, what the parent's caller gave the parent to read.
TEST(ChildProcess, TheChildReadsNothingOfTheParentsInput)
{
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string given = "what the parent was given to read\n";
    ASSERT_EQ(write(input[1], given.data(), given.size()), static_cast<ssize_t>(given.size()));
    close(input[1]);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(input[0], STDIN_FILENO), STDIN_FILENO);
    close(input[0]);
    const ChildRun run = RunChildUntil({"/bin/sh", "-c", "exec cat >&\"$0\"", kReportChannelArgument},
                                       std::chrono::steady_clock::now() + std::chrono::seconds(20));
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_TRUE(run.started) << run.error;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.report, "");
}

namespace {

int OpenDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

} // namespace

// Every run gives its pipe back, however the child ended: a probe that
// waits for a server runs many.
TEST(ChildProcess, ARunLeavesNoDescriptorOpen)
{
    const struct {
        const char* why;
        std::vector<std::string> argv;
        int seconds;
    } cases[] = {
        {"a child that exits", {"/bin/echo", "x"}, 20},
        {"a child ended at its deadline", {"/bin/sleep", "20"}, 1},
        {"a program that cannot be started", {"/nonexistent/program"}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int before = OpenDescriptors();
        const ChildRun run = RunChildUntil(c.argv, std::chrono::steady_clock::now() + std::chrono::seconds(c.seconds));
        EXPECT_TRUE(run.started) << run.error;
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

// A child that runs on without a word is waited for, not polled in a busy
// loop, whether its channel is open or closed.
TEST(ChildProcess, AChildThatRunsOnSilentlyIsNotSpunOn)
{
    const struct {
        const char* why;
        const char* script;
    } cases[] = {
        // The wait for its next word lasts until the deadline or its end.
        {"its channel open", "echo x >&\"$0\"; sleep 2"},
        // A driver's helper holding the attempt open: its output first, so
        // that the pipe has answered "nothing yet" before it ends.
        {"its channel closed", "echo x >&\"$0\"; sleep 0.2; exec 3>&-; sleep 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const double before = ProcessCpuSeconds();
        const ChildRun run = RunChildUntil({"/bin/sh", "-c", c.script, kReportChannelArgument},
                                           std::chrono::steady_clock::now() + std::chrono::seconds(20));
        const double spent = ProcessCpuSeconds() - before;
        EXPECT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.report, "x\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_LT(spent, 0.3);
    }
}

// How the child ended, as a shell reports it: the probe names it when an
// attempt gave no report.
TEST(ChildProcess, TheExitStatusIsTheShells)
{
    const struct {
        const char* why;
        std::vector<std::string> argv;
        int status;
    } cases[] = {
        {"its own status", {"/bin/sh", "-c", "exit 3"}, 3},
        {"a signal, as 128 and its number", {"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {"a program that cannot be started, as a shell's 127", {"/nonexistent/program"}, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ChildRun run = RunChildUntil(c.argv, std::chrono::steady_clock::now() + std::chrono::seconds(20));
        EXPECT_TRUE(run.started) << run.error;
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, c.status);
    }
}

// The report comes on the channel only: what the child writes to its
// standard output (a driver, a trace on /dev/stdout) is no part of it.
TEST(ChildProcess, TheReportIsTheChannelsNotTheStandardOutputs)
{
    const ChildRun run = RunChildUntil({"/bin/sh", "-c", "echo 'result {}'; echo said >&\"$0\"", kReportChannelArgument},
                                       std::chrono::steady_clock::now() + std::chrono::seconds(20));
    EXPECT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.report, "said\n");
}

// The child gets its standard three and the channel, nothing else: not a
// descriptor this process holds without close-on-exec (one it inherited
// from its own caller), wherever its number is.
TEST(ChildProcess, TheChildGetsNoOtherDescriptor)
{
    const int held = open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 0);
    const int high = dup2(held, 200);
    ASSERT_EQ(high, 200);
    // ls lists its own descriptors, the folder it reads among them: the
    // lowest free number after the channel.
    const ChildRun run = RunChildUntil({"/bin/sh", "-c", "exec ls /proc/self/fd >&\"$0\"", kReportChannelArgument},
                                       std::chrono::steady_clock::now() + std::chrono::seconds(20));
    close(held);
    close(high);
    EXPECT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.report, "0\n1\n2\n3\n4\n");
}
