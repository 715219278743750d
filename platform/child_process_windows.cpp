#include "child_process.h"

#include "utf16.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One argument as the C runtime's parser reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

DWORD MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left) + 1;
}

// What the reading thread collects; shared, so that a thread still held by
// a pipe that a descendant keeps open may outlive the call.
struct Collected {
    std::mutex lock;
    std::string output;
    bool ended = false;
};

std::string SystemError(const char* what)
{
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

} // namespace

std::string OwnExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return "";
        if (n < path.size()) {
            path.resize(n);
            return Utf8FromUtf16(path.c_str());
        }
        path.resize(path.size() * 2);
    }
}

ChildRun RunChildUntil(const std::vector<std::string>& argv, Clock::time_point deadline)
{
    ChildRun run;
    std::wstring program;
    std::wstring commandLine;
    for (size_t i = 0; i < argv.size(); ++i) {
        std::wstring wide;
        if (!Utf16FromUtf8(argv[i].c_str(), &wide)) {
            run.error = "an argument is not UTF-8";
            return run;
        }
        if (i == 0)
            program = wide;
        commandLine += (i == 0 ? L"" : L" ") + Quoted(wide);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        run.error = SystemError("cannot make a pipe");
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr);
    // The parent's end is the attempt's end: closing the job's last handle
    // (the parent exiting, however) ends the child.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (nothing != INVALID_HANDLE_VALUE)
        CloseHandle(nothing);
    if (!created) {
        run.error = SystemError("cannot start a process");
        CloseHandle(readEnd);
        if (job != nullptr)
            CloseHandle(job);
        return run;
    }
    if (job != nullptr)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    run.started = true;

    auto collected = std::make_shared<Collected>();
    std::thread reader([collected, readEnd] {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard<std::mutex> hold(collected->lock);
            collected->output.append(buffer, n);
        }
        CloseHandle(readEnd);
        std::lock_guard<std::mutex> hold(collected->lock);
        collected->ended = true;
    });
    if (WaitForSingleObject(process.hProcess, MillisecondsUntil(deadline)) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitStatus = static_cast<int>(code);
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 200);
        run.timedOut = true;
    }
    CloseHandle(process.hProcess);
    if (job != nullptr)
        CloseHandle(job);
    // The pipe ends with the child unless a descendant holds it.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> hold(collected->lock);
            if (collected->ended)
                break;
        }
        Sleep(2);
    }
    bool ended = false;
    {
        std::lock_guard<std::mutex> hold(collected->lock);
        run.output = collected->output;
        ended = collected->ended;
    }
    if (ended)
        reader.join();
    else
        reader.detach();
    return run;
}
