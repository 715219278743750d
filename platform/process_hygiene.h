// Start-up hygiene, for every program of the project: what the process
// inherits must not turn a secret or a result into something else.
#ifndef PINGBASE_PROCESS_HYGIENE_H
#define PINGBASE_PROCESS_HYGIENE_H

// - descriptors 0, 1 and 2 open (/dev/null in place of a closed one), so
//   that no settings file or database socket can take their number and
//   receive what is meant for standard output;
// - SIGPIPE ignored, so that a reader that went away cannot change the exit
//   status that callers branch on;
// - no core dump and no tracing by other processes of the same user, since
//   the process holds a decrypted password.
void SecureProcessStart();

#endif
