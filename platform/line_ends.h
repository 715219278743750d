// Line ends as written: Windows' text mode writes each LF as CR LF (on the
// console and in files), which a format that is LF on every platform (the
// Prometheus exposition format) must never get.
#ifndef PINGBASE_PLATFORM_LINE_ENDS_H
#define PINGBASE_PLATFORM_LINE_ENDS_H

#include <cstdio>

// From now on the stream writes LF as LF; nothing to do elsewhere.
void WriteLineFeedsOnly(FILE* stream);

#endif
