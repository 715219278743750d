// Every text of the programs is UTF-8, paths included; Windows' wide calls
// take UTF-16, converted here where a program calls them, so that a path
// may hold characters the ANSI code page cannot.
#ifndef PINGBASE_PLATFORM_UTF16_H
#define PINGBASE_PLATFORM_UTF16_H

#include <cstdio>
#include <string>

// Opens a file by a UTF-8 path, as fopen does (_wfopen on Windows), never
// to be inherited by a program the process starts.
FILE* OpenFileUtf8(const char* path, const char* mode);

#if defined(_WIN32)
// False, and wide left empty, when text is not valid UTF-8.
bool Utf16FromUtf8(const char* text, std::wstring* wide);
// An unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const wchar_t* wide);
#endif

#endif
