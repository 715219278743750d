#include "deadline.h"

DeadlineOutput DeadlineOutputOf(FILE* stream)
{
    return fileno(stream);
}
