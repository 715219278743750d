// A child process run for a bounded time, on POSIX.
#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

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
    const ChildRun run = RunChildUntil({"/bin/cat"}, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_TRUE(run.started) << run.error;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
}
