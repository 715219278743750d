// Opening a settings file: what counts as one that exists.
#include "settings.h"

#include <sys/stat.h>

FILE* OpenSettingsFile(const char* path, const char* mode)
{
    FILE* file = std::fopen(path, mode);
    if (file == nullptr)
        return nullptr;
#if defined(_WIN32)
    struct _stat64 info;
    const int statResult = _fstat64(_fileno(file), &info);
#else
    struct stat info;
    const int statResult = fstat(fileno(file), &info);
#endif
    if (statResult == 0 && (info.st_mode & S_IFMT) == S_IFDIR) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
