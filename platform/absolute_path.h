// A path made absolute against the working folder, as the user gave it
// otherwise (no links resolved): what names a file in a report.
#ifndef PINGBASE_PLATFORM_ABSOLUTE_PATH_H
#define PINGBASE_PLATFORM_ABSOLUTE_PATH_H

#include <string>

// The path unchanged when it is absolute or the working folder is unknown.
std::string AbsolutePath(const std::string& path);

#endif
