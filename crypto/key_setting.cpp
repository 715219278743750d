#include "crypto.h"

#include <cstdlib>

#include "default_key.h"

#ifndef PINGBASE_DEFAULT_KEY
#error "PINGBASE_DEFAULT_KEY must be defined by the build"
#endif

const char* GetKeyText()
{
    const char* fromEnvironment = std::getenv("PINGBASE_KEY");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0')
        return fromEnvironment;
    return PINGBASE_DEFAULT_KEY;
}
