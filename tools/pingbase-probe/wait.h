// The run's instances: one check, or each settings file on its own in
// child processes, side by side, with --wait each again until it succeeds
// or the wait has passed.
#ifndef PINGBASE_PROBE_WAIT_H
#define PINGBASE_PROBE_WAIT_H

#include "check.h"
#include "options.h"

#include <functional>
#include <vector>

// How many instances are checked at once. Their children wait on servers,
// not on the processor, so the processor count says little; what each one
// costs is a loaded driver's memory and a connection to its server. Eight
// keeps both small on any host and checks the usual handful of files
// within one -t.
enum { INSTANCES_SIDE_BY_SIDE = 8 };

// Every settings file's result, in the order given.
//
// One file without --wait: one attempt in this process (the fastest),
// bounded by -t from before the settings file is opened; arm and disarm
// keep that deadline (see AttemptPlan), which ends the process with the
// report.
//
// Otherwise each attempt in a child process (attempt.h), at most
// INSTANCES_SIDE_BY_SIDE at once, so that a hung server, a hung file or a
// crashing driver costs its own instance only: each attempt bounded by -t,
// a timeout reported in the step the child last named. Without --wait, one
// attempt per file: the run ends within -t x ceil(files / side by side).
// With --wait W, the first attempts in the order given, then each failed
// instance's next one --interval after its last, bounded by -t or by what
// remains of W, whichever is smaller (a first attempt by -t or W: one that
// waited for its turn is never cut short), until it succeeds or W has
// passed; an attempt whose child could not be ended (a read of a hung file
// system) gets no other beside it: the next starts once it has gone, and
// none when it does not go before W ends (its place stays taken meanwhile); with up to INSTANCES_SIDE_BY_SIDE files the run ends within W. A
// failed instance's result is its last attempt's (or, when the end of the
// wait cut that one short, the one before it that ended on its own), with
// the attempts made and the time waited.
//
// Each result names its settings file by its absolute path.
std::vector<CheckResult> CheckInstances(const ProbeOptions& options,
                                        const std::function<bool(double, const CheckResult&, std::string*)>& arm,
                                        const std::function<void()>& disarm);

#endif
