#include "signal_cleanup.h"

#include "signal_cleanup_platform.h"

#include <csignal>

namespace {

const int kPlaces = 8;

struct Place {
    SignalCleanupAction action;
    void* context;
};

// Written outside the handler only with the signals blocked.
Place places[kPlaces];
volatile std::sig_atomic_t handlersInstalled = 0;

} // namespace

void RunSignalCleanups()
{
    for (int i = kPlaces - 1; i >= 0; --i)
        if (places[i].action != nullptr)
            places[i].action(places[i].context);
}

int AddSignalCleanup(SignalCleanupAction action, void* context)
{
    const CleanupSignalsBlocked blocked;
    if (!handlersInstalled) {
        InstallCleanupHandlers();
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
    const CleanupSignalsBlocked blocked;
    places[handle].action = nullptr;
    places[handle].context = nullptr;
}
