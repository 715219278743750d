// A file opened only when it is a regular one, decided before the first
// read and without blocking: a FIFO without a writer, a device or a folder
// is no file to read lines from.
#ifndef PINGBASE_REGULAR_FILE_H
#define PINGBASE_REGULAR_FILE_H

#include <cstdio>
#include <string>

// Opens a file by a UTF-8 path, as fopen does with mode, when it is a
// regular file. nullptr with errno 0 when it exists but is not one (on
// Windows a folder too, which the system refuses as access denied), with
// the open's errno when it cannot be opened (on Windows EBUSY for a file
// that another program holds open without sharing it).
FILE* OpenRegularFile(const char* path, const char* mode);

// The reason in words for an errno that OpenRegularFile left: the system's
// text, and on Windows for EBUSY that another program holds the file.
std::string OpenErrorText(int error);

// Whether a path that could not be opened names a regular file or nothing,
// as opposed to something else that refused the open (a socket); true
// where the platform cannot tell.
bool IsRegularOrMissing(const char* path);

#endif
