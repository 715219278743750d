// The terminal's echo on POSIX: termios without ECHO, given back at a stop
// and taken again at a continue.
#include "terminal.h"

#include "signal_cleanup.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The prompt's modes, as found and with echo off, and the stop and continue
// handlers it replaced; one prompt at a time.
termios saved{};
termios quiet{};
struct sigaction previousStop {};
struct sigaction previousContinue {};
// Whether a prompt is open, for the stop and continue handlers.
volatile std::sig_atomic_t promptOpen = 0;

// The terminal's modes, set also from a background process group (after
// bg) without being stopped for it.
void SetModes(const termios* modes)
{
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &before);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, modes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Async-signal-safe: tcsetattr and write only.
void RestoreModes()
{
    SetModes(&saved);
    // The line the user typed on ends here, not on the next prompt.
    const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

} // namespace

// Async-signal-safe: the terminal as it was, then the stop itself, with
// the default action; once continued, echo off again.
static void OnStop(int)
{
    const int savedErrno = errno;
    const bool open = promptOpen != 0;
    if (open)
        RestoreModes();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);   // stops here until SIGCONT
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    struct sigaction again {};
    again.sa_handler = OnStop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (open)
        SetModes(&quiet);
    errno = savedErrno;
}

// Also after a SIGSTOP, which no handler sees: the shell may have given the
// terminal back with echo on.
static void OnContinue(int)
{
    const int savedErrno = errno;
    if (promptOpen != 0)
        SetModes(&quiet);
    errno = savedErrno;
}

EchoGuard::EchoGuard()
{
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
        quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Registered first: a signal may come as soon as echo is off.
        cleanup_ = AddSignalCleanup(Restore, this);
        promptOpen = 1;
        struct sigaction stop {};
        stop.sa_handler = OnStop;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGTSTP, nullptr, &previousStop);
        // A stop that was ignored when the program started stays ignored.
        if (previousStop.sa_handler == SIG_DFL)
            sigaction(SIGTSTP, &stop, nullptr);
        struct sigaction resume {};
        resume.sa_handler = OnContinue;
        sigemptyset(&resume.sa_mask);
        sigaction(SIGCONT, &resume, &previousContinue);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        active_ = true;
    }
}

void EchoGuard::Restore(void*)
{
    RestoreModes();
}

EchoGuard::~EchoGuard()
{
    if (active_) {
        // The handlers go first, so that none switches echo off again.
        if (previousStop.sa_handler == SIG_DFL)
            sigaction(SIGTSTP, &previousStop, nullptr);
        sigaction(SIGCONT, &previousContinue, nullptr);
        promptOpen = 0;
        Restore(this);
        RemoveSignalCleanup(cleanup_);
    }
}

bool StdinIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

ConsoleRead ReadConsoleUnits(char16_t*, size_t, size_t* count)
{
    *count = 0;
    return ConsoleRead::NotAConsole;
}
