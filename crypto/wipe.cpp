#include "crypto.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

void SecureWipe(void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return;
#if defined(_WIN32)
    SecureZeroMemory(data, size);
#elif defined(PINGBASE_HAVE_EXPLICIT_BZERO)
    explicit_bzero(data, size);
#else
    // Stores through a volatile pointer cannot be proven dead.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
#endif
}
