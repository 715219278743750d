#include "regular_file.h"

#include "utf16.h"

#include <cerrno>
#include <cstring>
#include <io.h>
#include <windows.h>

namespace {

// The C library says EACCES for a folder, for a file another program holds
// open without sharing it and for a refused right alike: three different
// things to fix. The system's own error tells the holder apart, the path's
// attributes the folder.
int OpenError(const char* path, DWORD systemError, int error)
{
    if (systemError == ERROR_SHARING_VIOLATION || systemError == ERROR_LOCK_VIOLATION)
        return EBUSY;
    std::wstring widePath;
    if (error == EACCES && Utf16FromUtf8(path, &widePath)) {
        const DWORD attributes = GetFileAttributesW(widePath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return 0;
    }
    return error;
}

} // namespace

FILE* OpenRegularFile(const char* path, const char* mode)
{
    // Opening a pipe or a device does not wait on Windows; only the kind is
    // asked afterwards.
    FILE* file = OpenFileUtf8(path, mode);
    if (file == nullptr) {
        const DWORD systemError = GetLastError();
        errno = OpenError(path, systemError, errno);
        return nullptr;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        errno = 0;
        return nullptr;
    }
    return file;
}

bool IsRegularOrMissing(const char*)
{
    // A path that names no disk file fails its open with an errno of its
    // own, which the caller shows.
    return true;
}

std::string OpenErrorText(int error)
{
    // The C library's text for EBUSY here is "Resource device".
    if (error == EBUSY)
        return "another program holds it open without sharing it (a sharing violation); it can be read once that "
               "program lets go";
    return std::strerror(error);
}
