#include "console.h"

#include <cstdarg>
#include <vector>

#if defined(_WIN32)
#include "utf16.h"

#include <io.h>
#include <windows.h>

namespace {

// The stream's console, or nullptr when it is a pipe, a file or nothing.
HANDLE ConsoleOf(FILE* stream)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

bool ConsoleWanted(FILE* stream)
{
    return ConsoleOf(stream) != nullptr;
}

} // namespace

bool WriteTextUtf8(FILE* stream, const std::string& text)
{
    const HANDLE console = ConsoleOf(stream);
    if (console == nullptr)
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // What the C runtime holds goes first; the console's line end is CR LF,
    // as the text mode writes it.
    if (std::fflush(stream) != 0)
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
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    }
    for (size_t at = 0; at < wide.size();) {
        // A console write is limited in size; a report is far smaller.
        const DWORD chunk = static_cast<DWORD>(wide.size() - at < 8192 ? wide.size() - at : 8192);
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

#else

bool WriteTextUtf8(FILE* stream, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

namespace {

bool ConsoleWanted(FILE*)
{
    return false;
}

} // namespace

#endif

bool WriteStandardOutputUtf8(const std::string& text)
{
    return WriteTextUtf8(stdout, text);
}

void PrintUtf8(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (!ConsoleWanted(stream)) {
        // A pipe or a file: the bytes as printf writes them, nothing between.
        std::vfprintf(stream, format, arguments);
        va_end(arguments);
        return;
    }
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        // Failed writes are the checked output's to report, as printf's are.
        WriteTextUtf8(stream, std::string(text.data(), static_cast<size_t>(length)));
    }
    va_end(again);
}
