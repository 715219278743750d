#include "crypto.h"

void SecureWipe(void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return;
    // Stores through a volatile pointer cannot be proven dead.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
}
