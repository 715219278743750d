// What each platform gives the deadline's portable part: a clock, the
// watchdog thread and its wake-up, the timer signal where there is one, and
// the firing path itself.
#ifndef PINGBASE_DEADLINE_PLATFORM_H
#define PINGBASE_DEADLINE_PLATFORM_H

#include "deadline.h"

#include <cstddef>
#include <cstdint>

// A last word as the watchdog speaks it: formatted and copied when armed.
struct PreparedLastWord {
    char* text;                 // room for capacity bytes, grown only while idle
    size_t capacity;
    size_t length;
    DeadlineOutput output;
    bool renameIntoPlace;
    char tempPath[DEADLINE_PATH_MAX];
    char finalPath[DEADLINE_PATH_MAX];
    int32_t exitStatus;
    int32_t failureExitStatus;
    char failureText[DEADLINE_FAILURE_TEXT_MAX];
    size_t failureLength;
};

// 1 where a text-mode output writes LF as CR LF.
extern const int DeadlineTextModeCrLf;

// Milliseconds of a clock that never goes back.
int64_t DeadlineClockMilliseconds();

// 1 where a timer signal watches the steps that a signal reaches (POSIX),
// and the watchdog thread ends with the step it watched; 0 where the one
// thread watches every step until the process ends (Windows).
extern const int DeadlineTimerSignals;

// 1 where the watchdog thread is one the C library never learns of, so
// that it keeps its single-threaded paths after the thread ended.
extern const int DeadlineWatchdogHiddenFromTheCLibrary;

// The calls below that can fail return 0 when done, else -1 with errno set.

// Makes the timer and installs its signal's handler, which calls expired
// (async-signal-safe, any thread); once, before the first SetDeadlineTimer.
// 0 when ready.
int PrepareDeadlineTimer(void (*expired)());

// Lets the timer's signal come at the clock's atMilliseconds; 0 stops it.
// 0 when set.
int SetDeadlineTimer(int64_t atMilliseconds);

// The timer's signal, for the tests.
int DeadlineSignalNumber();

// Starts the watchdog thread, running loop, with every signal blocked in
// it; 0 when it runs.
int StartWatchdog(void (*loop)());

// In the watchdog: returns when woken, or after milliseconds (-1: only when
// woken).
void WaitForWake(int64_t milliseconds);

// Wakes the watchdog after the deadline changed; 0 when it will wake.
int WakeWatchdog();

// After the loop was told to return: waits for the thread to end (POSIX),
// or a little (Windows, at the process's end).
void AwaitWatchdog();

// In the watchdog: writes the text, syncs and renames when asked, and ends
// the process with the exit status. Async-signal-safe calls only.
[[noreturn]] void SpeakLastWord(const PreparedLastWord& word);

// For a thread that lost the race to a firing deadline: the process ends.
[[noreturn]] void AwaitTheEnd();

#endif
