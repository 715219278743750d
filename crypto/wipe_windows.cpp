#include "crypto.h"

#include <windows.h>

void SecureWipe(void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return;
    SecureZeroMemory(data, size);
}
