#include "crypto.h"

#include <cstring>

void SecureWipe(void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return;
    explicit_bzero(data, size);
}
