// Hard deadlines for steps that a driver may hold up for ever. When an
// armed deadline passes, the watchdog writes the step's "last word" (bytes
// formatted when it was armed), optionally syncs that file and renames it
// into place, and ends the process with the last word's exit status at
// once (or its failure status when a write failed). Nothing in that path
// allocates, takes a lock or uses stdio.
//
// What watches depends on what can hold the step up (DeadlineReach). A
// thread beside the driver costs every run (glibc's locked paths, the
// wake-ups), so on POSIX a step that a signal interrupts is watched by a
// timer signal whose handler speaks, and a thread runs only beside a step
// that no signal reaches, ended when that step is disarmed. Windows has no
// such signal: a thread of its own watches every step there.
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

// A last word's text has the room it needs: it grows when armed, while
// nothing can fire.
enum {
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

// What can hold the armed step up.
enum DeadlineReach {
    // Calls that a signal interrupts, as a driver's waits on its server:
    // on POSIX its handler runs there. The program must not block the
    // signal in every thread, nor install a handler of its own for it.
    DEADLINE_SIGNAL_REACHES,
    // Calls that no signal interrupts, as a read on a hung file system
    // (not even SIGKILL ends it): only another thread can speak then.
    DEADLINE_ONLY_A_THREAD_REACHES
};

// Flushes stdio, then arms (or re-arms, replacing the last word) a deadline
// that passes in milliseconds from now. Returns 0 when armed; -1 with errno
// set when it could not be (then nothing is armed): ENAMETOOLONG a path or
// EINVAL the failure text that does not fit, ENOMEM the text's room that
// cannot be had, or the system's reason why the watchdog or its timer could
// not be started.
int ArmDeadline(uint32_t milliseconds, const DeadlineLastWord* word, DeadlineReach reach);

// After it returns, the deadline can no longer pass, and on POSIX no
// watchdog thread runs. Safe when nothing is armed. If the deadline passed
// in the meantime it does not return: the watchdog is ending the process.
void DisarmDeadline();

#endif
