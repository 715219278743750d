#include "checked_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int FinishStandardOutput(const char* program, int status, int failureStatus)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const bool clean = !std::ferror(stdout);
    const int flushError = errno;
    // Closing reports what the flush could not, such as a delayed write error.
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && clean && closed)
        return status;
    const int error = flushError != 0 ? flushError : errno;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 error != 0 ? std::strerror(error) : "write error");
    return failureStatus;
}
