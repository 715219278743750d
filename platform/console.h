// Text in UTF-8 to standard output as a reader of it expects: a Windows
// console shows narrow bytes in its OEM code page, so it gets the text as
// UTF-16 through WriteConsoleW; a pipe or a file (a monitoring agent, a
// script) gets the UTF-8 bytes. Elsewhere the bytes always.
#ifndef PINGBASE_PLATFORM_CONSOLE_H
#define PINGBASE_PLATFORM_CONSOLE_H

#include <string>

// Writes text whole; false when any part of it could not be written.
bool WriteStandardOutputUtf8(const std::string& text);

#endif
