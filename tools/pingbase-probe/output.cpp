#include "output.h"

#include "atomic_file.h"
#include "console.h"
#include "deadline.h"
#include "line_ends.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

AtomicFile file;
bool toFile = false;
double readerHoldSeconds = 0;
// The exposition format is LF only, whatever the console does: promtool
// and node_exporter refuse "gauge\r".
bool lineFeedsOnly = false;

} // namespace

bool OpenReportOutput(const std::string& path, Format format, double holdSeconds, std::string* error)
{
    readerHoldSeconds = holdSeconds;
    lineFeedsOnly = format == Format::Prometheus;
    if (path.empty()) {
        if (lineFeedsOnly)
            WriteLineFeedsOnly(stdout);
        return true;
    }
    // node_exporter reads the file as another user: world-readable, as the
    // textfile collector's own examples make it. A link planted by whoever
    // may write the folder is replaced, never written through: the probe
    // may run as root.
    if (!file.Open(path, AtomicFile::REPLACE_EXISTING, 0644, AtomicFile::REPLACE_LINKS)) {
        *error = file.Error();
        return false;
    }
    toFile = true;
    if (lineFeedsOnly)
        WriteLineFeedsOnly(file.Stream());
    return true;
}

bool ArmReportDeadline(double seconds, const std::string& text, int exitStatus, DeadlineReach reach,
                       std::string* whyNot)
{
    DeadlineLastWord word{};
    word.text = text.data();
    word.length = text.size();
    // Both the console and the file are in text mode on Windows, except
    // for a format of its own line ends.
    word.textMode = lineFeedsOnly ? 0 : 1;
    word.exitStatus = exitStatus;
    // As when the report after the check cannot be written.
    word.failureExitStatus = EXIT_BAD_USAGE;
    word.failureText = "pingbase-probe: the deadline passed and its report could not be written\n";
    word.output = DeadlineStandardOutput();
    if (toFile) {
        word.output = DeadlineOutputOf(file.Stream());
        word.tempPath = file.TemporaryPath().c_str();
        word.finalPath = file.TargetPath().c_str();
    }
    const double milliseconds = std::ceil(seconds * 1000);
    if (ArmDeadline(milliseconds < 1 ? 1 : static_cast<uint32_t>(milliseconds), &word, reach) == 0)
        return true;
    *whyNot = std::string("cannot arm the deadline of -t: ") + std::strerror(errno);
    return false;
}

void DisarmReportDeadline()
{
    DisarmDeadline();
}

bool WriteReport(const std::string& text, std::string* error)
{
    // UTF-8 to a file or pipe; a Windows console gets it as UTF-16.
    const bool written = toFile ? std::fwrite(text.data(), 1, text.size(), file.Stream()) == text.size()
                                : WriteStandardOutputUtf8(text);
    if (!written) {
        *error = "cannot write the report";
        if (toFile)
            file.Abandon();
        return false;
    }
    if (toFile && !file.Commit(readerHoldSeconds)) {
        *error = file.Error();
        return false;
    }
    return true;
}
