#include "output.h"

#include "atomic_file.h"

#include <cstdio>

namespace {

AtomicFile file;
bool toFile = false;

} // namespace

bool OpenReportOutput(const std::string& path, std::string* error)
{
    if (path.empty())
        return true;
    // node_exporter reads the file as another user: world-readable, as the
    // textfile collector's own examples make it.
    if (!file.Open(path, AtomicFile::REPLACE_EXISTING, 0644)) {
        *error = file.Error();
        return false;
    }
    toFile = true;
    return true;
}

void ArmReportDeadline(double seconds, const std::string& text, int exitStatus)
{
    // SEAM (deadline): database/deadline.h has not landed on main yet; until
    // it does, the driver's own login and query timeouts are the only bound.
    (void)seconds;
    (void)text;
    (void)exitStatus;
}

void DisarmReportDeadline() {}

bool WriteReport(const std::string& text, std::string* error)
{
    FILE* stream = toFile ? file.Stream() : stdout;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
        *error = "cannot write the report";
        if (toFile)
            file.Abandon();
        return false;
    }
    if (toFile && !file.Commit()) {
        *error = file.Error();
        return false;
    }
    return true;
}
