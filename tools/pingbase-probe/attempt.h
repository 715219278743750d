// An attempt of --wait in a child process of the probe: a driver that hangs
// in the connect or the count, or a settings file whose read never returns,
// ends that attempt only, when the probe ends the child at the attempt's
// deadline. The child reports each step it starts and its result as lines
// on a channel of its own (never its standard output, where drivers and
// their traces write); what it last said names the step a timeout ended.
#ifndef PINGBASE_PROBE_ATTEMPT_H
#define PINGBASE_PROBE_ATTEMPT_H

#include "check.h"
#include "child_process.h"

#include <memory>
#include <string>

// The first argument that makes the probe the child of an attempt. Not an
// option: no one but the probe itself gives it.
extern const char kAttemptChildArgument[];

// The parent's side: the attempt, bounded by deadline; timeoutSeconds is
// what a timeout's words say. A child that could not be ended (held by a
// read that nothing interrupts) is handed back in *lingering: start no
// other attempt beside it.
CheckResult RunAttemptInChild(const std::string& settingsPath, Clock::time_point deadline, double timeoutSeconds,
                              int attempt, bool maskUser, bool lookups, std::shared_ptr<LingeringChild>* lingering);

// The child's side: argv after kAttemptChildArgument, the settings file,
// the seconds the attempt has, whether the user is masked, whether the
// lookups are explained and the report channel. Returns the child's exit
// status.
enum { ATTEMPT_CHILD_ARGUMENTS = 5 };
int RunAttemptChild(const std::string& settingsPath, const std::string& seconds, const std::string& user,
                    const std::string& lookups, const std::string& channel);

// A result as one line of the child's report and back, exposed for tests.
std::string EncodeResult(const CheckResult& result);
bool DecodeResult(const std::string& line, CheckResult* result);

#endif
