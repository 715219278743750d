// Hard deadlines for steps that a driver may hold up for ever. While a
// deadline is armed, a watchdog thread that the driver cannot hold up waits
// for it; when it passes, the watchdog writes the step's "last word" (bytes
// formatted when it was armed), optionally syncs that file and renames it
// into place, and ends the process with the last word's exit status at
// once (or its failure status when a write failed). Nothing in that path
// allocates, takes a lock or uses stdio.
//
// Arm before a step, disarm after it, arm again for the next step. While
// armed, the process must not leave output in stdio's buffers: ArmDeadline
// flushes them, and the armed step should print nothing until it disarmed.
#ifndef PINGBASE_DEADLINE_H
#define PINGBASE_DEADLINE_H

#include <cstddef>
#include <cstdio>
#include <cstdint>

#if defined(_WIN32)
typedef void* DeadlineOutput;   // a HANDLE
#else
typedef int DeadlineOutput;     // a file descriptor
#endif

enum {
    DEADLINE_TEXT_MAX = 65536,  // bytes of a last word, after the CR LF of text mode
    DEADLINE_PATH_MAX = 4096,   // bytes of each path, the terminating zero included
    DEADLINE_FAILURE_TEXT_MAX = 256
};

struct DeadlineLastWord {
    const char* text;           // the bytes to write, copied when armed
    size_t length;
    DeadlineOutput output;      // where to write them
    int textMode;               // 1: each LF written as CR LF on Windows, as its console text mode does
    // Optional (both or neither): output is an open file at tempPath; after
    // the text it is synced, closed and renamed over finalPath. On Windows
    // output must not be shared with another open handle of the file.
    const char* tempPath;
    const char* finalPath;
    int32_t exitStatus;         // the status the process ends with
    // ... when the text could not be written whole (and synced, closed and
    // renamed): a last word that was not said is no report. A file that
    // was not written whole is removed, and the target stays as it was.
    int32_t failureExitStatus;
    // Optional: what standard error then says (nullptr: nothing), copied
    // when armed.
    const char* failureText;
};

// The process's standard output, for a last word.
DeadlineOutput DeadlineStandardOutput();

// The file under an open stream, for a last word written to that file.
DeadlineOutput DeadlineOutputOf(FILE* stream);

// Flushes stdio, then arms (or re-arms, replacing the last word) a deadline
// that passes in milliseconds from now. Returns 0 when armed, -1 when the
// last word does not fit or the watchdog could not be started (then nothing
// is armed).
int ArmDeadline(uint32_t milliseconds, const DeadlineLastWord* word);

// After it returns, the deadline can no longer pass. Safe when nothing is
// armed. If the deadline passed in the meantime it does not return: the
// watchdog is ending the process.
void DisarmDeadline();

#endif
