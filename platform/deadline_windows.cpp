// The watchdog on Windows: a thread of its own, woken through an event, that
// fires with WriteFile and ends with TerminateProcess (ExitProcess could
// wait for ever on a lock that the thread inside the driver holds).
#include "deadline_platform.h"

#include <windows.h>

#include <cerrno>

const int DeadlineTextModeCrLf = 1;
const int DeadlineTimerSignals = 0;
const int DeadlineWatchdogHiddenFromTheCLibrary = 0;

static HANDLE wakeEvent = nullptr;
static HANDLE watchdogThread = nullptr;
static void (*watchdogLoop)() = nullptr;

DeadlineOutput DeadlineStandardOutput()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

int64_t DeadlineClockMilliseconds()
{
    return static_cast<int64_t>(GetTickCount64());
}

static DWORD WINAPI RunWatchdog(LPVOID)
{
    watchdogLoop();
    return 0;
}

// No timer signal: the thread watches every step.
int PrepareDeadlineTimer(void (*)())
{
    errno = ENOSYS;
    return -1;
}

int SetDeadlineTimer(int64_t)
{
    errno = ENOSYS;
    return -1;
}

int DeadlineSignalNumber()
{
    return 0;
}

// What a failed call of the system's own is, in errno's words.
static int Failed()
{
    errno = GetLastError() == ERROR_NOT_ENOUGH_MEMORY || GetLastError() == ERROR_OUTOFMEMORY ? ENOMEM : EAGAIN;
    return -1;
}

int StartWatchdog(void (*loop)())
{
    wakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (wakeEvent == nullptr)
        return Failed();
    watchdogLoop = loop;
    watchdogThread = CreateThread(nullptr, 0, RunWatchdog, nullptr, 0, nullptr);
    if (watchdogThread == nullptr) {
        const int failed = Failed();
        CloseHandle(wakeEvent);
        wakeEvent = nullptr;
        return failed;
    }
    return 0;
}

void WaitForWake(int64_t milliseconds)
{
    const DWORD timeout = milliseconds < 0 ? INFINITE
        : milliseconds >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
    WaitForSingleObject(wakeEvent, timeout);
}

int WakeWatchdog()
{
    return SetEvent(wakeEvent) ? 0 : Failed();
}

void AwaitWatchdog()
{
    // Bounded: a process that ends must not wait on its watchdog for long.
    WaitForSingleObject(watchdogThread, 1000);
}

void SpeakLastWord(const PreparedLastWord& word)
{
    size_t written = 0;
    while (written < word.length) {
        DWORD put = 0;
        if (!WriteFile(word.output, word.text + written, static_cast<DWORD>(word.length - written), &put, nullptr)
            || put == 0)
            break;
        written += put;
    }
    bool said = written == word.length;
    if (word.renameIntoPlace) {
        said = FlushFileBuffers(word.output) && said;
        said = CloseHandle(word.output) && said;
        // The paths are UTF-8, as every path of the programs; converted
        // into buffers of their own, since nothing here may allocate.
        static wchar_t from[DEADLINE_PATH_MAX];
        static wchar_t to[DEADLINE_PATH_MAX];
        const bool named = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, word.tempPath, -1, from, DEADLINE_PATH_MAX) > 0
            && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, word.finalPath, -1, to, DEADLINE_PATH_MAX) > 0;
        // A file not written whole must not replace the last good report.
        said = said && named && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!said && named)
            DeleteFileW(from);
    }
    if (!said && word.failureLength > 0) {
        DWORD put = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), word.failureText, static_cast<DWORD>(word.failureLength), &put,
                  nullptr);
    }
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(said ? word.exitStatus : word.failureExitStatus));
    AwaitTheEnd();
}

void AwaitTheEnd()
{
    for (;;)
        Sleep(INFINITE);
}
