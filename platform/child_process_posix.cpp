#include "child_process.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left) + 1;
}

// Reads what is there; false at the end of the pipe.
bool ReadSome(int fd, std::string* output)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            output->append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

// A killed child normally goes at once; one held in the kernel is left
// behind rather than holding up the parent.
void Reap(pid_t pid)
{
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        usleep(2000);
    }
}

} // namespace

std::string OwnExecutablePath()
{
#if defined(__linux__)
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0)
        return std::string(path, static_cast<size_t>(n));
#endif
    return "";
}

ChildRun RunChildUntil(const std::vector<std::string>& argv, Clock::time_point deadline)
{
    ChildRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
#if defined(__linux__)
        // The parent's end is the attempt's end: a killed probe leaves no attempt behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
#endif
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0)
            _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        run.error = std::string("cannot start a process: ") + std::strerror(errno);
        close(out[0]);
        return run;
    }
    run.started = true;
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    bool open = true;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, MillisecondsUntil(deadline)) > 0)
                open = ReadSome(out[0], &run.output);
        }
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (open)
                ReadSome(out[0], &run.output);
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            Reap(pid);
            run.timedOut = true;
            break;
        }
        if (!open)
            usleep(2000);   // its output is closed but it still runs: look for its end
    }
    close(out[0]);
    return run;
}
