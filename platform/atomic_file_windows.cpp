// Atomic files on Windows: the temporary file beside the target, renamed
// over it by MoveFileEx. Windows files carry no mode bits and MoveFileEx
// replaces a link itself, so neither the mode nor the link rules apply.
#include "atomic_file.h"

#include "atomic_file_platform.h"
#include "signal_cleanup.h"
#include "utf16.h"

#include <cerrno>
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
    static wchar_t cleanupWide[4096];
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = FolderOf(path) + "\\." + NameOf(path) + ".tmp-" +
                                      std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        const std::wstring wide = Wide(candidate);
        if (wide.empty() || wide.size() >= sizeof cleanupWide / sizeof cleanupWide[0])
            return Fail(path + ": path too long");
        const int fd = _wopen(wide.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Fail("cannot create a file beside " + path + ": " + Reason());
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

bool AtomicFile::Commit()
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
    if (!MoveFileExW(Wide(temporary_).c_str(), Wide(target_).c_str(), flags))
        return GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS
                   ? FailExisting(target_)
                   : Fail("cannot replace " + target_);
    temporary_.clear();
    RemoveSignalCleanup(cleanup_);
    cleanup_ = -1;
    return true;
}
