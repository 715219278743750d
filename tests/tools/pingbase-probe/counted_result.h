// A check that connected and counted, made by hand, for the formats' tests.
#ifndef PINGBASE_TESTS_COUNTED_RESULT_H
#define PINGBASE_TESTS_COUNTED_RESULT_H

#include "check.h"

// clients counted in seconds, half of them the connect's, a quarter the count's.
inline CheckResult Counted(int64_t clients, double seconds)
{
    CheckResult result;
    result.settingsFile = "/etc/quendorix/Quendorix.ini";
    result.dataSource = "qx_prod";
    result.clients = clients;
    result.connectRan = result.countRan = true;
    result.connectSeconds = seconds / 2;
    result.countSeconds = seconds / 4;
    result.totalSeconds = seconds;
    return result;
}

#endif
