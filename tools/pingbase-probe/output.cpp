#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string outputPath;

} // namespace

bool OpenReportOutput(const std::string& path, std::string* error)
{
    outputPath = path;
    (void)error;
    return true;
}

void ArmReportDeadline(double seconds, const std::string& text, int exitStatus)
{
    (void)seconds;
    (void)text;
    (void)exitStatus;
}

void DisarmReportDeadline() {}

bool WriteReport(const std::string& text, std::string* error)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        *error = std::string("cannot write the report: ") + std::strerror(errno);
        return false;
    }
    return true;
}
