#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

struct LingeringChild {
    pid_t pid;
    bool gone;   // reaped: its number may be another's by now
};

namespace {

using Clock = std::chrono::steady_clock;

// The channel's number in the child: the lowest above the standard three.
const int kChannelInChild = 3;

// Where the system cannot close a range at once, the numbers closed one by
// one: a limit of a million would cost the child a second.
const int kMostDescriptorsClosed = 65536;

// A killed child normally goes within a millisecond; what is still there
// after this is held in the kernel and lingers, rather than holding up the
// parent (the end of a wait is due within 50 ms).
const auto kGoingAfterKill = std::chrono::milliseconds(20);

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

// Reaps the child if it went by until; false while it is still there.
// Looked at often at first (a killed child goes within a millisecond),
// then every 32 ms at most: a wait may watch one for hours.
bool ReapBy(pid_t pid, Clock::time_point until)
{
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= until)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, until - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
}

// Between fork and exec only calls that are safe after a fork in a
// process with threads: everything is made before.
[[noreturn]] void BecomeTheChild(const char* program, char* const* args, int channel, pid_t parent, int openMax)
{
#if defined(__linux__)
    // The parent's end is the attempt's end: a killed probe leaves no attempt behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
#else
    (void)parent;
#endif
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(channel, kChannelInChild) < 0)
        _exit(127);
    // dup2 onto its own number keeps close-on-exec: the channel is the one
    // descriptor past the standard three that the program gets.
    if (fcntl(kChannelInChild, F_SETFD, 0) != 0)
        _exit(127);
    // What this process holds without close-on-exec (inherited from its own
    // caller, or opened by a library) stays here all the same.
#if defined(__linux__)
    if (close_range(kChannelInChild + 1, ~0U, 0) != 0)
#endif
        for (int fd = kChannelInChild + 1; fd < openMax; ++fd)
            close(fd);
    execv(program, args);
    _exit(127);
}

ChildRun RunUntil(const char* program, const std::vector<std::string>& argv, Clock::time_point deadline)
{
    ChildRun run;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    const std::string channelNumber = std::to_string(kChannelInChild);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a == kReportChannelArgument ? channelNumber.c_str() : a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const long limit = sysconf(_SC_OPEN_MAX);
    const int openMax = limit < 0 || limit > kMostDescriptorsClosed ? kMostDescriptorsClosed : static_cast<int>(limit);
    const pid_t pid = fork();
    if (pid == 0)
        BecomeTheChild(program, args.data(), channel[1], parent, openMax);
    const int forkError = errno;
    close(channel[1]);
    if (pid < 0) {
        run.error = std::string("cannot start a process: ") + std::strerror(forkError);
        close(channel[0]);
        return run;
    }
    run.started = true;
    fcntl(channel[0], F_SETFL, fcntl(channel[0], F_GETFL) | O_NONBLOCK);
    bool open = true;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd p{channel[0], POLLIN, 0};
            if (poll(&p, 1, MillisecondsUntil(deadline)) > 0)
                open = ReadSome(channel[0], &run.report);
        }
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (open)
                ReadSome(channel[0], &run.report);
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            if (!ReapBy(pid, Clock::now() + kGoingAfterKill))
                run.lingering = std::make_shared<LingeringChild>(LingeringChild{pid, false});
            run.timedOut = true;
            break;
        }
        if (!open)
            usleep(2000);   // its channel is closed but it still runs: look for its end
    }
    close(channel[0]);
    return run;
}

} // namespace

ChildRun RunThisProgramUntil(const std::vector<std::string>& arguments, Clock::time_point deadline)
{
#if defined(__linux__)
    // The link itself, resolved by the kernel in the child to the image it
    // runs: the path it names may by now be another file, or none.
    const char kRunningImage[] = "/proc/self/exe";
    char shown[PATH_MAX];
    const ssize_t n = readlink(kRunningImage, shown, sizeof shown - 1);
    std::vector<std::string> argv{n > 0 ? std::string(shown, static_cast<size_t>(n)) : kRunningImage};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunUntil(kRunningImage, argv, deadline);
#else
    (void)arguments;
    (void)deadline;
    ChildRun run;
    run.error = "the running program cannot be started again on this system";
    return run;
#endif
}

ChildRun RunChildUntil(const std::vector<std::string>& argv, Clock::time_point deadline)
{
    return RunUntil(argv.at(0).c_str(), argv, deadline);
}

bool WaitUntilGone(const std::shared_ptr<LingeringChild>& child, Clock::time_point until)
{
    if (child == nullptr || child->gone)
        return true;
    child->gone = ReapBy(child->pid, until);
    return child->gone;
}

ReportChannel::ReportChannel(const std::string& argument)
{
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(argument.c_str(), &end, 10);
    struct stat status;
    if (argument.empty() || *end != '\0' || errno != 0 || fd < 0 || fd > INT_MAX
        || fstat(static_cast<int>(fd), &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    // What the child starts (a driver's helper) gets none of it.
    if (fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0)
        return;
    value_ = fd;
    valid_ = true;
}

bool ReportChannel::Write(const std::string& bytes) const
{
    if (!valid_)
        return false;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(static_cast<int>(value_), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
