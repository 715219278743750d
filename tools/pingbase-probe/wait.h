// --wait: the whole check again until it succeeds or the wait has passed,
// each attempt bounded by the timeout and by what remains of the wait.
#ifndef PINGBASE_PROBE_WAIT_H
#define PINGBASE_PROBE_WAIT_H

#include "check.h"
#include "options.h"

#include <functional>

// The last attempt's result, with the number of attempts made. arm and
// disarm are handed to each attempt (see AttemptPlan).
CheckResult CheckUntilReady(const ProbeOptions& options,
                            const std::function<bool(double, const CheckResult&)>& arm,
                            const std::function<void()>& disarm);

#endif
