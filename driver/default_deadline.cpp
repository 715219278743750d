// The default deadline, on its own so that a test build can carry a short
// one: its object file stands in for this one.
#include "driver.h"

// 60 s: long enough for a slow WAN connect with the driver's own retries,
// and for a count of the client table on a loaded server; short enough
// that a scheduled task every few minutes never piles up.
#ifndef PINGBASE_DEFAULT_DEADLINE_SECONDS
#error "PINGBASE_DEFAULT_DEADLINE_SECONDS comes from the build"
#endif

int32_t DefaultDeadlineSeconds()
{
    return PINGBASE_DEFAULT_DEADLINE_SECONDS;
}
