#include "file_mode.h"

#include <sys/stat.h>

FileModeRecord FileModeOf(const char* path)
{
    FileModeRecord mode{};
    struct stat info;
    if (stat(path, &info) != 0)
        return mode;
    mode.known = true;
    mode.bits = static_cast<unsigned>(info.st_mode & 07777);
    mode.othersRead = (info.st_mode & S_IROTH) != 0;
    mode.othersWrite = (info.st_mode & S_IWOTH) != 0;
    mode.groupWrite = (info.st_mode & S_IWGRP) != 0;
    return mode;
}

const char* NewFileRightsText()
{
    return "mode 0600";
}

const char* ReplacedFileRightsText()
{
    return "keeping its mode";
}
