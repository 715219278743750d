#include "deadline.h"

#include <io.h>

DeadlineOutput DeadlineOutputOf(FILE* stream)
{
    return reinterpret_cast<DeadlineOutput>(_get_osfhandle(_fileno(stream)));
}
