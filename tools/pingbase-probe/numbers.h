// Numbers in and out in the C locale, whatever the environment says: a
// decimal comma would break performance data and the exposition format.
#ifndef PINGBASE_PROBE_NUMBERS_H
#define PINGBASE_PROBE_NUMBERS_H

#include <string>

// Decimal notation with three digits after the point ("0.017"), never
// scientific.
std::string Seconds(double seconds);

// A whole text that is a decimal number: an optional '-', digits, an
// optional '.' and digits. No exponent, no blanks, no locale.
bool ParseNumber(const std::string& text, double* value);

#endif
