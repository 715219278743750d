#include "file_mode.h"

FileModeRecord FileModeOf(const char*)
{
    // The mode bits of the C runtime say nothing of who may read a file:
    // that is the file's access list.
    return FileModeRecord{};
}

const char* NewFileRightsText()
{
    return "with the rights its folder gives new files (icacls FILE shows them)";
}

const char* ReplacedFileRightsText()
{
    return "which then has its folder's rights, as a new file";
}
