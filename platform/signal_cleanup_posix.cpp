// The clean-ups on POSIX: a handler for every signal whose default action
// ends the process.
#include "signal_cleanup_platform.h"

#include <csignal>

namespace {

// Every signal whose default action ends the process (as timeout -s, a CPU
// or file-size limit or a stray kill send them), real-time signals
// included; SIGKILL and SIGSTOP cannot be caught.
const int kFixedSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

template <typename Action> void ForEachFatalSignal(Action action)
{
    for (int signalNumber : kFixedSignals)
        action(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        action(signalNumber);
}

void OnSignal(int signalNumber)
{
    RunSignalCleanups();
    // Ends as the signal would: default action, raised again once this
    // handler returns and unblocks it.
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    sigemptyset(&restore.sa_mask);
    sigaction(signalNumber, &restore, nullptr);
    raise(signalNumber);
}

sigset_t FatalSignals()
{
    sigset_t all;
    sigemptyset(&all);
    ForEachFatalSignal([&all](int signalNumber) { sigaddset(&all, signalNumber); });
    return all;
}

} // namespace

void InstallCleanupHandlers()
{
    const sigset_t all = FatalSignals();
    ForEachFatalSignal([&all](int signalNumber) {
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) != 0)
            return;
        // Ignored by whoever started us (nohup, a test's file-size limit)
        // or handled by a library already: stays as it is.
        if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO))
            return;
        struct sigaction handler {};
        handler.sa_handler = OnSignal;
        handler.sa_mask = all;
        sigaction(signalNumber, &handler, nullptr);
    });
}

// The mask before the block; a block is never nested in another.
static sigset_t maskBeforeBlock;

CleanupSignalsBlocked::CleanupSignalsBlocked()
{
    const sigset_t all = FatalSignals();
    sigprocmask(SIG_BLOCK, &all, &maskBeforeBlock);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked()
{
    sigprocmask(SIG_SETMASK, &maskBeforeBlock, nullptr);
}
