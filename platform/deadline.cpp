#include "deadline.h"

#include "deadline_platform.h"

#include <atomic>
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
    STATE_STOPPED = 3,   // the process is ending normally: the watchdog returns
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

static void WatchdogLoop()
{
    for (;;) {
        uint64_t seen = state.load(std::memory_order_acquire);
        if ((seen & STATE_MASK) == STATE_STOPPED)
            return;
        int64_t wait = -1;
        if ((seen & STATE_MASK) == STATE_ARMED) {
            const int64_t left = deadlineAt.load(std::memory_order_relaxed) - DeadlineClockMilliseconds();
            if (left <= 0) {
                if (state.compare_exchange_strong(seen, (seen & ~STATE_MASK) | STATE_FIRING,
                                                  std::memory_order_acq_rel))
                    SpeakLastWord(lastWord);
                continue;
            }
            wait = left;
        }
        WaitForWake(wait);
    }
}

static bool CopyPath(char* buffer, const char* path)
{
    const size_t length = std::strlen(path);
    if (length >= DEADLINE_PATH_MAX)
        return false;
    std::memcpy(buffer, path, length + 1);
    return true;
}

static bool Prepare(const DeadlineLastWord* word)
{
    size_t length = 0;
    for (size_t i = 0; i < word->length; ++i) {
        const bool crlf = word->text[i] == '\n' && word->textMode && DeadlineTextModeCrLf;
        if (length + (crlf ? 2 : 1) > DEADLINE_TEXT_MAX)
            return false;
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
        if (failureLength >= DEADLINE_FAILURE_TEXT_MAX)
            return false;
        std::memcpy(lastWord.failureText, word->failureText, failureLength);
        lastWord.failureLength = failureLength;
    }
    lastWord.renameIntoPlace = word->tempPath != nullptr && word->finalPath != nullptr;
    return !lastWord.renameIntoPlace
        || (CopyPath(lastWord.tempPath, word->tempPath) && CopyPath(lastWord.finalPath, word->finalPath));
}

// At a normal exit, with nothing armed, the watchdog ends before the
// process does: wine's 32-bit side now and then crashes ending a process
// whose other thread waits. An armed deadline keeps holding while the
// process ends.
static void EndIdleWatchdog()
{
    uint64_t seen = state.load(std::memory_order_acquire);
    if ((seen & STATE_MASK) != STATE_IDLE
        || !state.compare_exchange_strong(seen, seen | STATE_STOPPED, std::memory_order_acq_rel))
        return;
    if (WakeWatchdog() == 0)
        AwaitWatchdog();
}

int ArmDeadline(uint32_t milliseconds, const DeadlineLastWord* word)
{
    DisarmDeadline();
    // Whatever stdio holds goes out before any last word can.
    std::fflush(nullptr);
    if (!Prepare(word))
        return -1;
    if (!watchdogRunning) {
        if (StartWatchdog(WatchdogLoop) != 0)
            return -1;
        watchdogRunning = true;
        std::atexit(EndIdleWatchdog);
    }
    deadlineAt.store(DeadlineClockMilliseconds() + milliseconds, std::memory_order_relaxed);
    // Idle now, and only this thread leaves idle.
    const uint64_t idle = state.load(std::memory_order_relaxed);
    state.store((idle & ~STATE_MASK) + GENERATION_STEP + STATE_ARMED, std::memory_order_release);
    if (WakeWatchdog() == 0)
        return 0;
    DisarmDeadline();
    return -1;
}

void DisarmDeadline()
{
    uint64_t seen = state.load(std::memory_order_acquire);
    while ((seen & STATE_MASK) == STATE_ARMED) {
        if (state.compare_exchange_weak(seen, seen & ~STATE_MASK, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return;
    }
    if ((seen & STATE_MASK) == STATE_FIRING)
        AwaitTheEnd();
}
