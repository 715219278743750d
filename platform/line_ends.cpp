#include "line_ends.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

void WriteLineFeedsOnly(FILE* stream)
{
#if defined(_WIN32)
    std::fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}
