#include "signal_cleanup.h"

#include <csignal>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

const int kPlaces = 8;

struct Place {
    SignalCleanupAction action;
    void* context;
};

// Written outside the handler only with the signals blocked.
Place places[kPlaces];
volatile std::sig_atomic_t handlersInstalled = 0;

void RunCleanups()
{
    for (int i = kPlaces - 1; i >= 0; --i)
        if (places[i].action != nullptr)
            places[i].action(places[i].context);
}

#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD)
{
    RunCleanups();
    return FALSE;   // the default handler then ends the process
}

void InstallHandlers()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The console handler runs on a thread of its own and only reads the
// places; a place is written as two words, of which the action goes last.
struct Blocked {
    Blocked() {}
    ~Blocked() {}
};
#else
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
    RunCleanups();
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

void InstallHandlers()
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

// Keeps the handler from seeing a place half written.
struct Blocked {
    sigset_t saved;
    Blocked()
    {
        const sigset_t all = FatalSignals();
        sigprocmask(SIG_BLOCK, &all, &saved);
    }
    ~Blocked() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
};
#endif

} // namespace

int AddSignalCleanup(SignalCleanupAction action, void* context)
{
    Blocked blocked;
    if (!handlersInstalled) {
        InstallHandlers();
        handlersInstalled = 1;
    }
    for (int i = 0; i < kPlaces; ++i) {
        if (places[i].action == nullptr) {
            places[i].context = context;
            places[i].action = action;
            return i;
        }
    }
    return -1;
}

void RemoveSignalCleanup(int handle)
{
    if (handle < 0 || handle >= kPlaces)
        return;
    Blocked blocked;
    places[handle].action = nullptr;
    places[handle].context = nullptr;
}
