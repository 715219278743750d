#include "child_process.h"
#include "system_message_windows.h"

#include "utf16.h"

#include <windows.h>

#include <algorithm>
#include <memory>

struct LingeringChild {
    explicit LingeringChild(HANDLE process) : process(process) {}
    ~LingeringChild() { CloseHandle(process); }
    LingeringChild(const LingeringChild&) = delete;
    LingeringChild& operator=(const LingeringChild&) = delete;
    HANDLE process;
    bool gone = false;
};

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

// The system's words and the number, which is what an admin searches for.
std::string SystemError(const char* what)
{
    const DWORD code = GetLastError();
    return std::string(what) + ": " + SystemMessage(code) + " (Windows error " + std::to_string(code) + ")";
}

// A killed child normally goes at once; one held by a call that does not
// return lingers, rather than holding up the parent (the end of a wait is
// due within 50 ms).
const DWORD kGoingAfterKillMs = 20;

// The channel's buffer holds what a child says (a few lines); it is read
// at least this often while the child runs, so that a longer report only
// waits, and at once when the child ends.
const DWORD kChannelBytes = 1 << 16;
const DWORD kReadEveryMs = 10;

// Everything the pipe holds now, without waiting for more; false once its
// writer is gone and all it wrote was read.
bool ReadWhatIsThere(HANDLE pipe, std::string* into)
{
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr))
            return false;
        if (waiting == 0)
            return true;
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, waiting < sizeof buffer ? waiting : sizeof buffer, &n, nullptr))
            return false;
        into->append(buffer, n);
    }
}

// An inheritable copy of one of this process's standard handles for the
// child, or NUL where there is none; closed once the child has it.
HANDLE InheritableCopy(DWORD which, DWORD access)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE own = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (own != nullptr && own != INVALID_HANDLE_VALUE
        && DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return copy;
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// The handles a child gets, and those only: CreateProcess passes every
// inheritable handle of the process unless a list names them.
struct HandleList {
    explicit HandleList(std::vector<HANDLE> handles) : handles(std::move(handles))
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
        ready = InitializeProcThreadAttributeList(list, 1, 0, &size)
                && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, this->handles.data(),
                                             this->handles.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    ~HandleList()
    {
        if (ready)
            DeleteProcThreadAttributeList(list);
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    std::vector<HANDLE> handles;
    std::vector<char> buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    bool ready = false;
};

// The running program's module: the path Windows starts a process from.
std::string ModulePath()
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

ChildRun RunUntil(const std::vector<std::string>& argv, Clock::time_point deadline)
{
    ChildRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, kChannelBytes)) {
        run.error = SystemError("cannot make a pipe");
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring program;
    std::wstring commandLine;
    for (size_t i = 0; i < argv.size(); ++i) {
        std::wstring wide;
        if (argv[i] == kReportChannelArgument)
            wide = std::to_wstring(reinterpret_cast<uintptr_t>(writeEnd));
        else if (!Utf16FromUtf8(argv[i].c_str(), &wide)) {
            run.error = "an argument is not UTF-8";
            CloseHandle(readEnd);
            CloseHandle(writeEnd);
            return run;
        }
        if (i == 0)
            program = wide;
        commandLine += (i == 0 ? L"" : L" ") + Quoted(wide);
    }
    const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       OPEN_EXISTING, 0, nullptr);
    const HANDLE output = InheritableCopy(STD_OUTPUT_HANDLE, GENERIC_WRITE);
    const HANDLE error = InheritableCopy(STD_ERROR_HANDLE, GENERIC_WRITE);
    // The parent's end is the attempt's end: closing the job's last handle
    // (the parent exiting, however) ends the child.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    PROCESS_INFORMATION process{};
    BOOL created = FALSE;
    {
        const HandleList passed({nothing, output, error, writeEnd});
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nothing;
        startup.StartupInfo.hStdOutput = output;
        startup.StartupInfo.hStdError = error;
        startup.lpAttributeList = passed.list;
        created = passed.ready && nothing != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE
                  && error != INVALID_HANDLE_VALUE
                  && CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                    CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                    &startup.StartupInfo, &process);
        if (!created)
            run.error = SystemError("cannot start a process");
    }
    for (HANDLE passed : {writeEnd, nothing, output, error})
        if (passed != INVALID_HANDLE_VALUE)
            CloseHandle(passed);
    if (!created) {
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

    // Read here, not by a thread of its own: once the child is gone, all it
    // said is in the pipe, whatever the machine's load. (Its one other
    // end was the child's, kept from whatever the child starts.)
    bool open = true;
    bool gone = false;
    for (;;) {
        if (open)
            open = ReadWhatIsThere(readEnd, &run.report);
        const DWORD left = MillisecondsUntil(deadline);
        if (WaitForSingleObject(process.hProcess, left < kReadEveryMs ? left : kReadEveryMs) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            run.exitStatus = static_cast<int>(code);
            gone = true;
            break;
        }
        if (left == 0) {
            TerminateProcess(process.hProcess, 1);
            gone = WaitForSingleObject(process.hProcess, kGoingAfterKillMs) == WAIT_OBJECT_0;
            run.timedOut = true;
            break;
        }
    }
    if (open)
        ReadWhatIsThere(readEnd, &run.report);
    CloseHandle(readEnd);
    if (gone)
        CloseHandle(process.hProcess);
    else
        run.lingering = std::make_shared<LingeringChild>(process.hProcess);
    if (job != nullptr)
        CloseHandle(job);
    return run;
}

} // namespace

ChildRun RunThisProgramUntil(const std::vector<std::string>& arguments, Clock::time_point deadline)
{
    std::vector<std::string> argv{ModulePath()};
    if (argv[0].empty()) {
        ChildRun run;
        run.error = SystemError("the program's own path is not known");
        return run;
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunUntil(argv, deadline);
}

ChildRun RunChildUntil(const std::vector<std::string>& argv, Clock::time_point deadline)
{
    return RunUntil(argv, deadline);
}

bool WaitUntilGone(const std::shared_ptr<LingeringChild>& child, Clock::time_point until)
{
    if (child == nullptr || child->gone)
        return true;
    child->gone = WaitForSingleObject(child->process, MillisecondsUntil(until)) == WAIT_OBJECT_0;
    return child->gone;
}

ReportChannel::ReportChannel(const std::string& argument)
{
    if (argument.empty() || argument.find_first_not_of("0123456789") != std::string::npos || argument.size() > 20)
        return;
    const unsigned long long number = std::stoull(argument);
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(number));
    if (static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)) != number
        || GetFileType(handle) != FILE_TYPE_PIPE)
        return;
    // What the child starts (a driver's helper) gets none of it.
    if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0))
        return;
    value_ = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(handle));
    valid_ = true;
}

bool ReportChannel::Write(const std::string& bytes) const
{
    if (!valid_)
        return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value_));
    for (size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(handle, bytes.data() + done, chunk, &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return true;
}
