// The clean-up actions a signal runs before it ends a companion.
#include "signal_cleanup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int reportTo = -1;

// Writes whether every other signal that would end the program is blocked
// while the clean-ups run, so that none cuts them short.
void SayWhetherBlocked(void*)
{
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    bool all = true;
    for (int other : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ, SIGRTMIN, SIGRTMAX})
        all = all && sigismember(&blocked, other) == 1;
    const ssize_t ignored = write(reportTo, all ? "y" : "n", 1);
    (void)ignored;
}

// Writes its one-letter name, so that the parent sees which actions ran and in which order.
void Say(void* name)
{
    const ssize_t ignored = write(reportTo, static_cast<const char*>(name), 1);
    (void)ignored;
}

// What the child wrote to its end of the pipe until it ended, and its status.
std::string ReadUntilTheChildEnds(int pipeEnds[2], pid_t child, int* status)
{
    close(pipeEnds[1]);
    std::string said;
    char buffer[16];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    waitpid(child, status, 0);
    return said;
}

} // namespace

TEST(SignalCleanup, EachRegistrationHasItsOwnHandleAndOnlyTheRemovedOneIsForgotten)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        reportTo = pipeEnds[1];
        static char a[] = "a", b[] = "b", c[] = "c";
        const int first = AddSignalCleanup(Say, a);
        const int second = AddSignalCleanup(Say, b);
        const int third = AddSignalCleanup(Say, c);
        if (first < 0 || second < 0 || third < 0 || first == second || second == third || first == third)
            _exit(1);
        RemoveSignalCleanup(second);
        raise(SIGTERM);
        _exit(2);
    }
    int status = 0;
    const std::string said = ReadUntilTheChildEnds(pipeEnds, child, &status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The last registered runs first: what was set up last is undone first.
    EXPECT_EQ(said, "ca");
}

TEST(SignalCleanup, OtherFatalSignalsWaitUntilTheCleanupsHaveRun)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        reportTo = pipeEnds[1];
        if (AddSignalCleanup(SayWhetherBlocked, nullptr) < 0)
            _exit(1);
        raise(SIGTERM);
        _exit(2);
    }
    int status = 0;
    const std::string said = ReadUntilTheChildEnds(pipeEnds, child, &status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(said, "y");
}
