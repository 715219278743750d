// Which files a program and the children it starts hold open:
// "child_handles REPORT MARKER PROGRAM [ARGS...]" opens MARKER for writing
// with an inheritable handle (as a careless parent would pass one on),
// starts PROGRAM inheriting it, and until PROGRAM ends looks into it and
// into every process whose parent it is: each handle value there that
// duplicates into a file is named. REPORT gets one line for each process
// and file ("program PATH", "child PID PATH") and one for each child seen
// ("seen PID"), and for each look into PROGRAM how many of its handles
// named a thread or a process that had ended ("ended N"); the exit status
// is PROGRAM's.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Well above what a probe or its child holds: handle values are small
// multiples of 4, reused lowest first, so that past a long run of values
// that are no handle there is none (the look then ends, and comes round
// the more often).
const ULONG_PTR kHighestHandle = 0x4000;
const unsigned kNoHandlesInARow = 256;

std::wstring FileNameOf(HANDLE handle)
{
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return L"";
    wchar_t name[32768];
    const DWORD n = GetFinalPathNameByHandleW(handle, name, sizeof name / sizeof name[0], FILE_NAME_NORMALIZED);
    return n == 0 || n >= sizeof name / sizeof name[0] ? L"" : std::wstring(name, n);
}

// A handle of a thread or a process that has ended: what a program that
// closes its children's handles holds no more than a moment.
bool OfOneEnded(HANDLE handle)
{
    return (GetThreadId(handle) != 0 || GetProcessId(handle) != 0) && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

// The files a process holds: every candidate value duplicated into this
// one. ended: how many were handles of a thread or process that ended.
std::set<std::wstring> FilesHeldBy(HANDLE process, unsigned* ended = nullptr)
{
    std::set<std::wstring> files;
    unsigned missed = 0;
    for (ULONG_PTR value = 4; value <= kHighestHandle && missed < kNoHandlesInARow; value += 4) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            ++missed;
            continue;
        }
        missed = 0;
        if (ended != nullptr && OfOneEnded(copy))
            ++*ended;
        const std::wstring name = FileNameOf(copy);
        if (!name.empty())
            files.insert(name);
        CloseHandle(copy);
    }
    return files;
}

std::set<DWORD> ChildrenOf(DWORD parent)
{
    std::set<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent)
            children.insert(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

std::wstring Quoted(const wchar_t* arg)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t* c = arg; *c != L'\0'; ++c) {
        if (*c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(*c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += *c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fputs("usage: child_handles REPORT MARKER PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE marker = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "child_handles: cannot open the marker: error %lu\n", GetLastError());
        return 2;
    }
    std::wstring commandLine;
    for (int i = 3; i < argc; ++i)
        commandLine += (i == 3 ? L"" : L" ") + Quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program{};
    if (!CreateProcessW(argv[3], &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &program)) {
        std::fprintf(stderr, "child_handles: cannot start the program: error %lu\n", GetLastError());
        return 2;
    }
    CloseHandle(marker);
    CloseHandle(program.hThread);
    std::set<std::wstring> programFiles;
    std::vector<unsigned> programEnded;
    std::map<DWORD, std::set<std::wstring>> childFiles;
    while (WaitForSingleObject(program.hProcess, 10) == WAIT_TIMEOUT) {
        unsigned ended = 0;
        for (const std::wstring& name : FilesHeldBy(program.hProcess, &ended))
            programFiles.insert(name);
        programEnded.push_back(ended);
        for (DWORD pid : ChildrenOf(program.dwProcessId)) {
            const HANDLE child = OpenProcess(PROCESS_DUP_HANDLE | SYNCHRONIZE, FALSE, pid);
            if (child == nullptr)
                continue;
            std::set<std::wstring>& files = childFiles[pid];
            for (const std::wstring& name : FilesHeldBy(child))
                files.insert(name);
            CloseHandle(child);
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(program.hProcess, &status);
    FILE* report = _wfopen(argv[1], L"wb");
    if (report == nullptr) {
        std::fputs("child_handles: cannot write the report\n", stderr);
        return 2;
    }
    for (const std::wstring& name : programFiles)
        std::fprintf(report, "program %ls\n", name.c_str());
    for (unsigned ended : programEnded)
        std::fprintf(report, "ended %u\n", ended);
    for (const auto& child : childFiles) {
        std::fprintf(report, "seen %lu\n", child.first);
        for (const std::wstring& name : child.second)
            std::fprintf(report, "child %lu %ls\n", child.first, name.c_str());
    }
    std::fclose(report);
    return static_cast<int>(status);
}
