#include "file_mode.h"

FileModeRecord FileModeOf(const char*)
{
    // The mode bits of the C runtime say nothing of who may read a file:
    // that is the file's access list.
    return FileModeRecord{};
}
