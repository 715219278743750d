// Opening a settings file: what counts as one that exists. Only a regular
// file does: a FIFO would hold every open until a writer came (and each
// lookup opens the file anew), a device could be endless, a directory has
// no lines. The kind is decided before the first read, without blocking.
#include "settings.h"

#include "regular_file.h"

FILE* OpenSettingsFile(const char* path, const char* mode)
{
    return OpenRegularFile(path, mode);
}
