#include "exit_status.h"

bool ExitStatusKeepsAllBits()
{
    return false;
}
