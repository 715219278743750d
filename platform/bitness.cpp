#include "bitness.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The build's own width alone.
const char* PointerBitness()
{
    return sizeof(void*) == 8 ? "64-bit" : "32-bit";
}

} // namespace

bool RunsUnderWow64()
{
#if defined(_WIN32) && !defined(_WIN64)
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#else
    return false;
#endif
}

std::string BuildBitness()
{
    std::string text = PointerBitness();
    if (RunsUnderWow64())
        text += ", under WOW64";
    return text;
}
