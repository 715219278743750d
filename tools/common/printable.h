// Texts from files and drivers shown on one line: line ends and other
// control bytes spelled out.
#ifndef PINGBASE_TOOLS_PRINTABLE_H
#define PINGBASE_TOOLS_PRINTABLE_H

#include <string>

// LF as \n, CR as \r, other control bytes as \xNN; everything else as it is.
std::string Printable(const char* text);

#endif
