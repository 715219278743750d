// What each platform gives the signal clean-ups' shared part: its handlers
// and a way to keep them out while a place is written.
#ifndef PINGBASE_SIGNAL_CLEANUP_PLATFORM_H
#define PINGBASE_SIGNAL_CLEANUP_PLATFORM_H

#include "signal_cleanup.h"

// Installs the handlers, each of which runs RunSignalCleanups and then ends
// the program as the signal or event would have.
void InstallCleanupHandlers();

// The registered actions, the last registered first; async-signal-safe.
void RunSignalCleanups();

// For as long as it lives, no handler runs; never nested.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;
};

#endif
