// What every program makes sure of at start.
#include "process_hygiene.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child and gives its exit status: the start-up changes the
// whole process, so it is looked at in one of its own.
int InChild(int (*body)())
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

} // namespace

TEST(ProcessHygiene, ClosedStandardDescriptorsAreFilledWithDevNull)
{
    EXPECT_EQ(InChild([] {
                  close(STDIN_FILENO);
                  close(STDOUT_FILENO);
                  SecureProcessStart();
                  struct stat out {}, null {};
                  stat("/dev/null", &null);
                  if (fstat(STDIN_FILENO, &out) != 0 || fstat(STDOUT_FILENO, &out) != 0)
                      return 1;
                  if (out.st_rdev != null.st_rdev)
                      return 2;
                  // The next file gets a number of its own.
                  return open("/dev/null", O_RDONLY) > STDERR_FILENO ? 0 : 3;
              }),
              0);
}

TEST(ProcessHygiene, NoSigpipeNoCoreNoTracing)
{
    EXPECT_EQ(InChild([] {
                  SecureProcessStart();
                  int pipeEnds[2];
                  if (pipe(pipeEnds) != 0)
                      return 1;
                  close(pipeEnds[0]);
                  if (write(pipeEnds[1], "x", 1) != -1)   // EPIPE, not the end of the process
                      return 2;
                  struct rlimit core {};
                  getrlimit(RLIMIT_CORE, &core);
                  if (core.rlim_cur != 0 || core.rlim_max != 0)
                      return 3;
                  return prctl(PR_GET_DUMPABLE) == 0 ? 0 : 4;
              }),
              0);
}
