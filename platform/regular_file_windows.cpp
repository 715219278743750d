#include "regular_file.h"

#include "utf16.h"

#include <cerrno>
#include <io.h>
#include <windows.h>

FILE* OpenRegularFile(const char* path, const char* mode)
{
    // Opening a pipe or a device does not wait on Windows; only the kind is
    // asked afterwards.
    FILE* file = OpenFileUtf8(path, mode);
    if (file == nullptr)
        return nullptr;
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
