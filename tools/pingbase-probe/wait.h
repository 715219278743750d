// One check, or with --wait the whole check again until it succeeds or the
// wait has passed.
#ifndef PINGBASE_PROBE_WAIT_H
#define PINGBASE_PROBE_WAIT_H

#include "check.h"
#include "options.h"

#include <functional>

// Without --wait: one attempt in this process, bounded by -t from before
// the settings file is opened; arm and disarm keep that deadline (see
// AttemptPlan), which ends the process with the report. With --wait W:
// each attempt in a child process (attempt.h), bounded by -t or by what
// remains of W, whichever is smaller; a timed-out attempt is a failed
// attempt like a refused one, and the run ends within W. An attempt whose
// child could not be ended (a read of a hung file system) gets no other
// beside it: the next starts once it has gone, and none starts when it
// does not go before W ends. The last
// attempt's result (or, when the end of the wait cut the last one short,
// the one before it that ended on its own), with the attempts made, the
// time waited and the settings file's absolute path.
CheckResult CheckUntilReady(const ProbeOptions& options, const std::string& settingsPath,
                            const std::function<bool(double, const CheckResult&)>& arm,
                            const std::function<void()>& disarm);

#endif
