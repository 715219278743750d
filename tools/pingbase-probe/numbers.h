// Numbers in and out in the C locale, whatever the environment says: a
// decimal comma would break performance data and the exposition format.
#ifndef PINGBASE_PROBE_NUMBERS_H
#define PINGBASE_PROBE_NUMBERS_H

#include <string>

// Decimal notation with three digits after the point ("0.017"), never
// scientific.
std::string Seconds(double seconds);

// The nearest whole number, halves away from zero, as std::round gives it;
// infinities, NaN and values too large to have a fraction come back as
// they are. Here so that the probe needs no maths library: one library
// fewer to load and to search on every run.
double RoundHalfAway(double value);

// A whole text that is a decimal number: an optional '-', digits, an
// optional '.' and digits. No exponent, no blanks, no locale.
bool ParseNumber(const std::string& text, double* value);

#endif
