#include "process_hygiene.h"

// SIGPIPE, core files and tracing by the same user are POSIX's; on Windows
// the programs start as the system started them.
void SecureProcessStart()
{
}
