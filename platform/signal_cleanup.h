// What must be undone when a signal ends a companion: the terminal's echo
// restored, a temporary file removed. The actions run in the signal
// handler and must make only async-signal-safe calls; the
// program then ends as the signal would have ended it.
#ifndef PINGBASE_SIGNAL_CLEANUP_H
#define PINGBASE_SIGNAL_CLEANUP_H

typedef void (*SignalCleanupAction)(void* context);

// Registers an action for every signal whose default action ends the
// process and that was not ignored when the program started (Windows: the
// console's Ctrl-C and close events). Returns a handle for the removal, or
// -1 when all places are taken.
int AddSignalCleanup(SignalCleanupAction action, void* context);
void RemoveSignalCleanup(int handle);

#endif
