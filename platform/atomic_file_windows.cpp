// Atomic files on Windows: the temporary file beside the target, renamed
// over it by MoveFileEx. Windows files carry no mode bits and MoveFileEx
// replaces a link itself, so neither the mode nor the link rules apply.
// The temporary file is open without delete sharing, so that no other run
// can remove it while this one lives; a reader that holds the target open
// without delete sharing (as Go programs open files) refuses the rename,
// which is tried again for as long as the caller allows.
#include "atomic_file.h"

#include "atomic_file_platform.h"
#include "signal_cleanup.h"
#include "system_message_windows.h"
#include "utf16.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

using namespace atomic_file_parts;

namespace {

std::wstring Wide(const std::string& text)
{
    std::wstring wide;
    Utf16FromUtf8(text.c_str(), &wide);   // empty for a text that is not UTF-8: no such file
    return wide;
}

void RemoveTemporary(void* context)
{
    DeleteFileW(static_cast<const wchar_t*>(context));
}

const char kTemporaryMark[] = ".tmp-";
const uint64_t kStaleSeconds = 3600;
const uint64_t kFileTimeTicksPerSecond = 10000000;   // FILETIME counts 100 ns

// The name part after the mark is the process id and a counter.
bool IsTemporarySuffix(const std::string& suffix)
{
    const size_t dash = suffix.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    return dash != std::string::npos && digits(suffix.substr(0, dash)) && digits(suffix.substr(dash + 1));
}

uint64_t Ticks(const FILETIME& time)
{
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Removes what a killed run left for the same target: files named as its
// temporary files are, untouched for an hour. A live run's file refuses the
// sweep's handle (it shares no delete), and the age is read through that
// handle, so that nothing can write the file between the test and the
// removal.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string prefix = "." + NameOf(target) + kTemporaryMark;
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW(Wide(folder + "\\" + prefix + "*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    do {
        const std::string name = Utf8FromUtf16(found.cFileName);
        if (name.compare(0, prefix.size(), prefix) != 0 || !IsTemporarySuffix(name.substr(prefix.size())))
            continue;
        const HANDLE file = CreateFileW(Wide(folder + "\\" + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(file, &info)
            && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            && Ticks(now) > Ticks(info.ftLastWriteTime) + kStaleSeconds * kFileTimeTicksPerSecond) {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
        }
        CloseHandle(file);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

// The refusals of a rename that a reader holding the target open gives.
bool HeldByAnother(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

} // namespace

namespace atomic_file_parts {

const char kPathSeparators[] = "/\\";

void RemoveFile(const std::string& path)
{
    DeleteFileW(Wide(path).c_str());
}

} // namespace atomic_file_parts

bool AtomicFile::Open(const std::string& path, Existing existing, unsigned newMode, Links links)
{
    (void)newMode;   // Windows files carry no mode bits; the folder's rights apply
    (void)links;     // MoveFileEx replaces a link itself, never the file it names
    Abandon();
    error_.clear();
    existing_ = existing;
    target_ = path;
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return Fail(path + " is not a regular file");
        if (existing == REFUSE_EXISTING)
            return FailExisting(path);
    }
    RemoveStaleTemporaries(path);
    static wchar_t cleanupWide[4096];
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = FolderOf(path) + "\\." + NameOf(path) + kTemporaryMark +
                                      std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        const std::wstring wide = Wide(candidate);
        if (wide.empty() || wide.size() >= sizeof cleanupWide / sizeof cleanupWide[0])
            return Fail(path + ": path too long");
        // Readers may look in; no one may write or remove it, and no child
        // process inherits the handle.
        const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return Fail("cannot create a file beside " + path + ": " + SystemMessage(error));
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_TEXT);
        if (fd < 0) {
            CloseHandle(handle);
            DeleteFileW(wide.c_str());
            return Fail("cannot write " + candidate + ": " + Reason());
        }
        temporary_ = candidate;
        std::wmemcpy(cleanupWide, wide.c_str(), wide.size() + 1);
        cleanup_ = AddSignalCleanup(RemoveTemporary, cleanupWide);
        stream_ = _fdopen(fd, "w");
        if (stream_ == nullptr) {
            _close(fd);
            return Fail("cannot write " + candidate + ": " + Reason());
        }
        return true;
    }
    return Fail("cannot create a file beside " + path);
}

bool AtomicFile::Commit(double retrySeconds)
{
    if (stream_ == nullptr)
        return false;
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_) && _commit(_fileno(stream_)) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed)
        return Fail("cannot write " + target_ + ": " + Reason());
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (existing_ == REPLACE_EXISTING)
        flags |= MOVEFILE_REPLACE_EXISTING;
    const std::wstring from = Wide(temporary_);
    const std::wstring to = Wide(target_);
    const ULONGLONG giveUp = GetTickCount64() + static_cast<ULONGLONG>(retrySeconds > 0 ? retrySeconds * 1000 : 0);
    DWORD pause = 10;
    while (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return FailExisting(target_);
        const ULONGLONG now = GetTickCount64();
        if (!HeldByAnother(error) || now >= giveUp)
            return Fail("cannot replace " + target_ + ": " + SystemMessage(error));
        // A reader's hold is short (a scrape): look again soon, then less often.
        Sleep(static_cast<DWORD>(pause < giveUp - now ? pause : giveUp - now));
        pause = pause < 200 ? pause * 2 : 200;
    }
    temporary_.clear();
    RemoveSignalCleanup(cleanup_);
    cleanup_ = -1;
    return true;
}
