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
const int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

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

void InstallHandlers()
{
    for (int signalNumber : kSignals) {
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue;   // ignored by whoever started us: stays ignored
        struct sigaction handler {};
        handler.sa_handler = OnSignal;
        sigemptyset(&handler.sa_mask);
        for (int other : kSignals)
            sigaddset(&handler.sa_mask, other);
        sigaction(signalNumber, &handler, nullptr);
    }
}

// Keeps the handler from seeing a place half written.
struct Blocked {
    sigset_t saved;
    Blocked()
    {
        sigset_t all;
        sigemptyset(&all);
        for (int signalNumber : kSignals)
            sigaddset(&all, signalNumber);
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
