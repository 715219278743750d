#include "console.h"

#include <cstdio>

#if defined(_WIN32)
#include "utf16.h"

#include <windows.h>

bool WriteStandardOutputUtf8(const std::string& text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || output == nullptr || !GetConsoleMode(output, &mode))
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // What the C runtime holds goes first; the console's line end is CR LF,
    // as the text mode writes it.
    if (std::fflush(stdout) != 0)
        return false;
    std::string lines;
    for (char c : text) {
        if (c == '\n')
            lines.push_back('\r');
        lines.push_back(c);
    }
    std::wstring wide;
    if (!Utf16FromUtf8(lines.c_str(), &wide)) {
        // Not UTF-8 (a driver's bytes in another encoding): as it is.
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    }
    for (size_t at = 0; at < wide.size();) {
        // A console write is limited in size; a report is far smaller.
        const DWORD chunk = static_cast<DWORD>(wide.size() - at < 8192 ? wide.size() - at : 8192);
        DWORD written = 0;
        if (!WriteConsoleW(output, wide.data() + at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

#else

bool WriteStandardOutputUtf8(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

#endif
