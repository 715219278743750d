#include "deadline.h"

#include "deadline_platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The state and the arming's generation in one word, so that the watchdog
// fires only the very arming whose deadline it read: a disarm and re-arm in
// between changes the word, and its exchange fails.
enum : uint64_t {
    STATE_IDLE = 0,
    STATE_ARMED = 1,
    STATE_FIRING = 2,
    STATE_STOPPED = 3,   // the watchdog thread is to return
    STATE_MASK = 3,
    GENERATION_STEP = 4
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "the firing path takes no lock");

static std::atomic<uint64_t> state{STATE_IDLE};
static std::atomic<int64_t> deadlineAt{0};
// Written only while idle, read only by the watchdog that won the exchange
// to firing.
static PreparedLastWord lastWord;
static bool watchdogRunning = false;
static bool timerSet = false;

// Speaks the last word when the armed deadline is due; returns the
// milliseconds left (-1: nothing armed, or the watchdog is to return).
// Async-signal-safe: the timer signal's handler calls it, on any thread,
// and a signal of an arming since disarmed finds nothing due.
static int64_t SpeakWhenDue()
{
    for (;;) {
        uint64_t seen = state.load(std::memory_order_acquire);
        if ((seen & STATE_MASK) != STATE_ARMED)
            return -1;
        const int64_t left = deadlineAt.load(std::memory_order_relaxed) - DeadlineClockMilliseconds();
        if (left > 0)
            return left;
        if (state.compare_exchange_strong(seen, (seen & ~STATE_MASK) | STATE_FIRING, std::memory_order_acq_rel))
            SpeakLastWord(lastWord);
    }
}

static void TimerExpired()
{
    SpeakWhenDue();
}

static void WatchdogLoop()
{
    while ((state.load(std::memory_order_acquire) & STATE_MASK) != STATE_STOPPED)
        WaitForWake(SpeakWhenDue());
}

static bool CopyPath(char* buffer, const char* path)
{
    const size_t length = std::strlen(path);
    if (length >= DEADLINE_PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(buffer, path, length + 1);
    return true;
}

// Room for a text of bytes: grown, never shrunk, and only while nothing is
// armed (the watchdog reads the text only once it won the exchange to
// firing), so that no size of report is refused.
static bool RoomForText(size_t bytes)
{
    if (bytes <= lastWord.capacity)
        return true;
    char* grown = static_cast<char*>(std::realloc(lastWord.text, bytes));
    if (grown == nullptr) {
        errno = ENOMEM;
        return false;
    }
    lastWord.text = grown;
    lastWord.capacity = bytes;
    return true;
}

static bool Prepare(const DeadlineLastWord* word)
{
    const bool crlfMode = word->textMode && DeadlineTextModeCrLf;
    size_t needed = word->length;
    for (size_t i = 0; crlfMode && i < word->length; ++i)
        needed += word->text[i] == '\n';
    if (!RoomForText(needed))
        return false;
    size_t length = 0;
    for (size_t i = 0; i < word->length; ++i) {
        const bool crlf = word->text[i] == '\n' && crlfMode;
        if (crlf)
            lastWord.text[length++] = '\r';
        lastWord.text[length++] = word->text[i];
    }
    lastWord.length = length;
    lastWord.output = word->output;
    lastWord.exitStatus = word->exitStatus;
    lastWord.failureExitStatus = word->failureExitStatus;
    lastWord.failureLength = 0;
    if (word->failureText != nullptr) {
        const size_t failureLength = std::strlen(word->failureText);
        if (failureLength >= DEADLINE_FAILURE_TEXT_MAX) {
            errno = EINVAL;
            return false;
        }
        std::memcpy(lastWord.failureText, word->failureText, failureLength);
        lastWord.failureLength = failureLength;
    }
    lastWord.renameIntoPlace = word->tempPath != nullptr && word->finalPath != nullptr;
    return !lastWord.renameIntoPlace
        || (CopyPath(lastWord.tempPath, word->tempPath) && CopyPath(lastWord.finalPath, word->finalPath));
}

// Ends the watchdog thread while nothing is armed; it stays when it cannot
// be woken.
static void StopWatchdog()
{
    uint64_t seen = state.load(std::memory_order_acquire);
    if (!watchdogRunning || (seen & STATE_MASK) != STATE_IDLE
        || !state.compare_exchange_strong(seen, seen | STATE_STOPPED, std::memory_order_acq_rel))
        return;
    if (WakeWatchdog() == 0) {
        AwaitWatchdog();
        watchdogRunning = false;
    }
    state.store(seen, std::memory_order_release);
}

// At a normal exit, with nothing armed, the watchdog ends before the
// process does: wine's 32-bit side now and then crashes ending a process
// whose other thread waits. An armed deadline keeps holding while the
// process ends.
static void EndIdleWatchdog()
{
    StopWatchdog();
}

static bool WatchedByTimer(DeadlineReach reach)
{
    return DeadlineTimerSignals && reach == DEADLINE_SIGNAL_REACHES;
}

static bool ReadyToWatch(DeadlineReach reach)
{
    static bool timerReady = false;
    static bool endRegistered = false;
    if (WatchedByTimer(reach)) {
        if (!timerReady)
            timerReady = PrepareDeadlineTimer(TimerExpired) == 0;
        return timerReady;
    }
    if (watchdogRunning)
        return true;
    if (StartWatchdog(WatchdogLoop) != 0)
        return false;
    watchdogRunning = true;
    if (!endRegistered)
        endRegistered = std::atexit(EndIdleWatchdog) == 0;
    return true;
}

int ArmDeadline(uint32_t milliseconds, const DeadlineLastWord* word, DeadlineReach reach)
{
    DisarmDeadline();
    // Whatever stdio holds goes out before any last word can.
    std::fflush(nullptr);
    if (!Prepare(word) || !ReadyToWatch(reach))
        return -1;
    const int64_t at = DeadlineClockMilliseconds() + milliseconds;
    deadlineAt.store(at, std::memory_order_relaxed);
    // Idle now, and only this thread leaves idle.
    const uint64_t idle = state.load(std::memory_order_relaxed);
    state.store((idle & ~STATE_MASK) + GENERATION_STEP + STATE_ARMED, std::memory_order_release);
    if (WatchedByTimer(reach)) {
        timerSet = true;
        if (SetDeadlineTimer(at) == 0)
            return 0;
    } else if (WakeWatchdog() == 0) {
        return 0;
    }
    // The reason stays the failed call's, whatever the disarming calls.
    const int reason = errno;
    DisarmDeadline();
    errno = reason;
    return -1;
}

void DisarmDeadline()
{
    uint64_t seen = state.load(std::memory_order_acquire);
    while ((seen & STATE_MASK) == STATE_ARMED) {
        if (state.compare_exchange_weak(seen, seen & ~STATE_MASK, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            break;
    }
    if ((seen & STATE_MASK) == STATE_FIRING)
        AwaitTheEnd();
    // A signal already on its way finds nothing armed.
    if (timerSet) {
        SetDeadlineTimer(0);
        timerSet = false;
    }
    // No thread beside the next step, which may be the driver's.
    if (DeadlineTimerSignals)
        StopWatchdog();
}
