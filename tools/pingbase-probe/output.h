// Where the report goes: standard output, or with --output a file that is
// replaced as a whole (a temporary file in the same folder, synced, then
// renamed over it), so that a reader such as node_exporter's textfile
// collector never sees half a report. The tool's deadline writes its last
// word to the same place.
#ifndef PINGBASE_PROBE_OUTPUT_H
#define PINGBASE_PROBE_OUTPUT_H

#include "deadline.h"
#include "options.h"

#include <string>

// Before the check: prepares the destination (path empty: standard output)
// for the format, whose line ends are its own on every platform. A reader
// that holds the file open when the report replaces it (Windows) is waited
// for up to holdSeconds (-t).
bool OpenReportOutput(const std::string& path, Format format, double holdSeconds, std::string* error);

// While the check runs: when seconds pass, text is the report and the
// process ends with exitStatus, whatever the driver is doing (or what can
// hold the step up, reach). false, with *whyNot in words, when the deadline
// could not be armed.
bool ArmReportDeadline(double seconds, const std::string& text, int exitStatus, DeadlineReach reach,
                       std::string* whyNot);
void DisarmReportDeadline();

// After the check: writes the report, every write and the close checked.
bool WriteReport(const std::string& text, std::string* error);

#endif
