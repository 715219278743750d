// The watchdog on POSIX: a timer signal, or for a step that no signal
// reaches a thread of its own, woken through a pipe; either fires with
// write, fsync, rename and _exit only.
//
// On Linux that thread is made by clone itself, not by pthread_create: the
// C library then never learns that a second thread existed and keeps its
// single-threaded paths (malloc's, stdio's, the cancellable calls') for the
// rest of the run, the driver's work included, where one pthread switches
// them for good. To the kernel it is a thread like any other, so a last
// word's _exit still ends the whole process, a process held in a read of a
// hung file system included. It shares the main thread's TLS: until it
// fires (when the process is ending anyway) it calls only what sets no
// errno there (poll, one read after POLLIN, the clock). The sanitizers'
// runtimes keep state for each thread they saw start, so under them, and
// off Linux, the watchdog is a pthread.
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PINGBASE_WATCHDOG_PTHREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PINGBASE_WATCHDOG_PTHREAD 1
#endif
#endif
#if !defined(__linux__)
#define PINGBASE_WATCHDOG_PTHREAD 1
#else
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

const int DeadlineTextModeCrLf = 0;
const int DeadlineTimerSignals = 1;
#if defined(PINGBASE_WATCHDOG_PTHREAD)
const int DeadlineWatchdogHiddenFromTheCLibrary = 0;
#else
const int DeadlineWatchdogHiddenFromTheCLibrary = 1;
#endif

static int wakePipe[2] = {-1, -1};
static void (*watchdogLoop)() = nullptr;
static timer_t timer;
static void (*timerExpired)() = nullptr;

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

int DeadlineSignalNumber()
{
    // Not SIGALRM, which a driver's alarm() may use, nor the lowest
    // real-time signals, which thread libraries take.
    return SIGRTMIN + 6;
}

static void OnTimerSignal(int)
{
    // A signal of an arming since disarmed returns to the interrupted call.
    const int saved = errno;
    timerExpired();
    errno = saved;
}

int PrepareDeadlineTimer(void (*expired)())
{
    timerExpired = expired;
    struct sigaction action = {};
    action.sa_handler = OnTimerSignal;
    // A driver's own calls go on as if no signal came (where the call
    // allows it), and nothing else's handler interrupts a last word.
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    if (sigaction(DeadlineSignalNumber(), &action, nullptr) != 0)
        return -1;
    // To the process, not a thread: any of its threads that does not block
    // it speaks, a driver's own too.
    struct sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = DeadlineSignalNumber();
    return timer_create(CLOCK_MONOTONIC, &event, &timer);
}

int SetDeadlineTimer(int64_t atMilliseconds)
{
    // On the deadline clock's own time, so that the handler finds it due.
    struct itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(atMilliseconds / 1000);
    when.it_value.tv_nsec = static_cast<long>(atMilliseconds % 1000) * 1000000;
    return timer_settime(timer, TIMER_ABSTIME, &when, nullptr);
}

#if defined(PINGBASE_WATCHDOG_PTHREAD)
static pthread_t watchdogThread;

static void* RunWatchdog(void*)
{
    watchdogLoop();
    return nullptr;
}

static int StartWatchdogThread()
{
    const int error = pthread_create(&watchdogThread, nullptr, RunWatchdog, nullptr);
    errno = error;
    return error == 0 ? 0 : -1;
}

void AwaitWatchdog()
{
    pthread_join(watchdogThread, nullptr);
}
#else
// Its stack: the loop and the firing path need a few hundred bytes.
alignas(64) static char watchdogStack[64 * 1024];
// The kernel clears it, and wakes its futex, once the thread has ended.
static pid_t watchdogTid = 0;

static int RunWatchdog(void*)
{
    watchdogLoop();
    return 0;   // the clone wrapper's exit ends this thread only
}

static int StartWatchdogThread()
{
    const int flags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM
                    | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
    return clone(RunWatchdog, watchdogStack + sizeof watchdogStack, flags, nullptr, &watchdogTid, nullptr,
                 &watchdogTid) > 0 ? 0 : -1;
}

void AwaitWatchdog()
{
    for (pid_t tid; (tid = __atomic_load_n(&watchdogTid, __ATOMIC_ACQUIRE)) != 0;)
        syscall(SYS_futex, &watchdogTid, FUTEX_WAIT, tid, nullptr, nullptr, 0);
}
#endif

int StartWatchdog(void (*loop)())
{
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    watchdogLoop = loop;
    // The thread inherits the mask: every signal stays with the program's
    // own threads, and a SIGPIPE of the last word only fails its write.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int made = StartWatchdogThread();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return made;
}

void WaitForWake(int64_t milliseconds)
{
    struct pollfd wake = {wakePipe[0], POLLIN, 0};
    const int timeout = milliseconds < 0 ? -1 : milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
    // One read after POLLIN, never one of an empty pipe, which would set
    // errno; a byte left over only ends the next wait at once.
    if (poll(&wake, 1, timeout) > 0 && (wake.revents & POLLIN) != 0) {
        char drained[64];
        const ssize_t ignored = read(wakePipe[0], drained, sizeof drained);
        (void)ignored;
    }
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
