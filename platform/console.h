// Text in UTF-8 to standard output or standard error as a reader of it
// expects: a Windows console shows narrow bytes in its OEM code page, so it
// gets the text as UTF-16 through WriteConsoleW; a pipe or a file (a
// monitoring agent, a script) gets the UTF-8 bytes. Elsewhere the bytes
// always.
#ifndef PINGBASE_PLATFORM_CONSOLE_H
#define PINGBASE_PLATFORM_CONSOLE_H

#include <cstdio>
#include <string>

// Writes text whole to stream (stdout or stderr); false when any part of it
// could not be written.
bool WriteTextUtf8(FILE* stream, const std::string& text);
bool WriteStandardOutputUtf8(const std::string& text);

// printf's formatting, written by WriteTextUtf8: the companions' every line.
#if defined(__MINGW_PRINTF_FORMAT)
__attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void PrintUtf8(FILE* stream, const char* format, ...);

#endif
