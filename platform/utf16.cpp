#include "utf16.h"

#if defined(_WIN32)
#include <windows.h>

#include <io.h>

bool Utf16FromUtf8(const char* text, std::wstring* wide)
{
    wide->clear();
    if (*text == '\0')
        return true;
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (needed <= 0)
        return false;
    wide->resize(static_cast<size_t>(needed));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &(*wide)[0], needed) != needed) {
        wide->clear();
        return false;
    }
    wide->pop_back();   // the terminator, which std::wstring keeps itself
    return true;
}

std::string Utf8FromUtf16(const wchar_t* wide)
{
    std::string text;
    if (*wide == L'\0')
        return text;
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return text;
    text.resize(static_cast<size_t>(needed));
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], needed, nullptr, nullptr) != needed)
        return std::string();
    text.pop_back();
    return text;
}

FILE* OpenFileUtf8(const char* path, const char* mode)
{
    std::wstring widePath, wideMode;
    if (!Utf16FromUtf8(path, &widePath) || !Utf16FromUtf8(mode, &wideMode))
        return nullptr;
    FILE* file = _wfopen(widePath.c_str(), wideMode.c_str());
    // Not inherited by what a driver starts in the same process.
    if (file != nullptr)
        SetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), HANDLE_FLAG_INHERIT, 0);
    return file;
}
#else
FILE* OpenFileUtf8(const char* path, const char* mode)
{
    // Close-on-exec: not passed to what a driver starts in the same process.
    return std::fopen(path, (std::string(mode) + "e").c_str());
}
#endif
