// A driver library that crashes as the driver manager loads it: the fault
// of a driver that dies inside the check, which no real driver gives on
// demand.
#include <csignal>

__attribute__((constructor)) static void CrashOnLoad()
{
    std::raise(SIGSEGV);
}
