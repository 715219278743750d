// Opening a settings file: what counts as one that exists. Only a regular
// file does: a FIFO would hold every open until a writer came (and each
// lookup opens the file anew), a device could be endless, a directory has
// no lines. The kind is decided before the first read, without blocking.
#include "settings.h"

#include "utf16.h"

#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
FILE* OpenSettingsFile(const char* path, const char* mode)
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
#else
FILE* OpenSettingsFile(const char* path, const char* mode)
{
    // O_NONBLOCK: opening a FIFO without a writer returns at once.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = 0;
        return nullptr;
    }
    // A regular file never blocks, but reads take the flag as it is.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (file == nullptr)
        close(fd);
    return file;
}
#endif
