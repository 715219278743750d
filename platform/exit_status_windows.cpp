#include "exit_status.h"

int ExitStatusBits()
{
    return 32;
}
