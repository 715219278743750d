// Texts from files, drivers and servers shown on one line, as what they
// are: line ends, other control bytes, bytes that are not UTF-8 and the
// characters that move or hide text on a screen spelled out.
#ifndef PINGBASE_DIAGNOSIS_PRINTABLE_H
#define PINGBASE_DIAGNOSIS_PRINTABLE_H

#include <string>

// LF as \n, CR as \r, other control bytes and bytes that are not part of a
// valid UTF-8 sequence as \xNN; the C1 controls, U+2028, U+2029 and the
// bidirectional marks and controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) as \uNNNN; everything else as it is.
std::string Printable(const char* text);

// The same, but LF, CR and TAB kept as they are: for a format that escapes
// them itself (json), so that a line break stays one.
std::string PrintableKeepingLines(const char* text);

// A SQLSTATE is five digits or capital letters, shown as it is; any other
// text a driver or server gave shows every other byte as \xNN.
std::string PrintableSqlState(const char* state);

#endif
