// The watchdog on POSIX: a thread of its own, woken through a pipe, that
// fires with write, fsync, rename and _exit only.
#include "deadline_platform.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

const int DeadlineTextModeCrLf = 0;

static int wakePipe[2] = {-1, -1};
static void (*watchdogLoop)() = nullptr;

DeadlineOutput DeadlineStandardOutput()
{
    return STDOUT_FILENO;
}

int64_t DeadlineClockMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static void* RunWatchdog(void*)
{
    watchdogLoop();
    return nullptr;
}

int StartWatchdog(void (*loop)())
{
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    watchdogLoop = loop;
    // The thread inherits the mask: every signal stays with the program's
    // own threads, and a SIGPIPE of the last word only fails its write.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const int made = pthread_create(&thread, nullptr, RunWatchdog, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (made != 0) {
        close(wakePipe[0]);
        close(wakePipe[1]);
        wakePipe[0] = wakePipe[1] = -1;
        return -1;
    }
    pthread_detach(thread);
    return 0;
}

void WaitForWake(int64_t milliseconds)
{
    struct pollfd wake = {wakePipe[0], POLLIN, 0};
    const int timeout = milliseconds < 0 ? -1 : milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
    if (poll(&wake, 1, timeout) > 0) {
        char drained[64];
        while (read(wakePipe[0], drained, sizeof drained) > 0) {
        }
    }
}

void AwaitWatchdog()
{
}

int WakeWatchdog()
{
    // A full pipe already wakes it.
    const char byte = 1;
    return write(wakePipe[1], &byte, 1) == 1 || errno == EAGAIN ? 0 : -1;
}

void SpeakLastWord(const PreparedLastWord& word)
{
    size_t written = 0;
    while (written < word.length) {
        const ssize_t put = write(word.output, word.text + written, word.length - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        written += static_cast<size_t>(put);
    }
    bool said = written == word.length;
    if (word.renameIntoPlace) {
        said = fsync(word.output) == 0 && said;
        said = close(word.output) == 0 && said;
        // A file not written whole must not replace the last good report.
        said = said && std::rename(word.tempPath, word.finalPath) == 0;
        if (!said)
            unlink(word.tempPath);
    }
    if (!said && word.failureLength > 0) {
        const ssize_t ignored = write(STDERR_FILENO, word.failureText, word.failureLength);
        (void)ignored;
    }
    _exit(said ? word.exitStatus : word.failureExitStatus);
}

void AwaitTheEnd()
{
    for (;;)
        pause();
}
