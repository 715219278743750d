// Standard output that cannot fail silently: a full disk or a reader that
// went away must not end with the status of success.
#ifndef PINGBASE_CHECKED_OUTPUT_H
#define PINGBASE_CHECKED_OUTPUT_H

// The last call of a companion's main: flushes and closes standard output.
// stdio's error flag is sticky, so this also catches any earlier write that
// failed. Returns status when all of it was written; otherwise says so on
// standard error, prefixed with program, and returns failureStatus.
int FinishStandardOutput(const char* program, int status, int failureStatus);

#endif
