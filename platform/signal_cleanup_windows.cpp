// The clean-ups on Windows: the console's Ctrl-C and close events.
#include "signal_cleanup_platform.h"

#include <windows.h>

namespace {

BOOL WINAPI OnConsoleEvent(DWORD)
{
    RunSignalCleanups();
    return FALSE;   // the default handler then ends the process
}

} // namespace

void InstallCleanupHandlers()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The console handler runs on a thread of its own and only reads the
// places; a place is written as two words, of which the action goes last.
CleanupSignalsBlocked::CleanupSignalsBlocked() {}
CleanupSignalsBlocked::~CleanupSignalsBlocked() {}
