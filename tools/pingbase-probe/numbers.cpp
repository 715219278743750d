#include "numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

std::string Seconds(double seconds)
{
    // Whole milliseconds written as integers: std::to_chars on a double
    // would do the same but brings the maths library with it (it asks the
    // rounding mode).
    const double milliseconds = RoundHalfAway(seconds * 1000);
    if (std::isnan(milliseconds))
        return "nan";
    if (std::isinf(milliseconds))
        return milliseconds < 0 ? "-inf" : "inf";
    if (!(std::fabs(milliseconds) < 9.0e18)) {
        // Beyond int64_t every such number of seconds is whole; %.0f has
        // no decimal point for a locale to change.
        char whole[400];
        std::snprintf(whole, sizeof whole, "%.0f", RoundHalfAway(seconds));
        return std::string(whole) + ".000";
    }
    const int64_t count = static_cast<int64_t>(milliseconds);
    const uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    const unsigned thousandths = static_cast<unsigned>(magnitude % 1000);
    const char fraction[] = {'.', static_cast<char>('0' + thousandths / 100), static_cast<char>('0' + thousandths / 10 % 10),
                             static_cast<char>('0' + thousandths % 10), '\0'};
    // A value that rounds to zero is "0.000", never "-0.000".
    return (count < 0 ? "-" : "") + std::to_string(magnitude / 1000) + fraction;
}

double RoundHalfAway(double value)
{
    // From 2^52 on, every double is whole.
    if (!(std::fabs(value) < 4503599627370496.0))
        return value;
    const double whole = static_cast<double>(static_cast<int64_t>(value));   // toward zero
    const double rest = value - whole;   // exact in this range
    if (rest >= 0.5)
        return whole + 1;
    if (rest <= -0.5)
        return whole - 1;
    return whole;
}

bool ParseNumber(const std::string& text, double* value)
{
    size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (digits == 0)
        return false;
    // strtod rounds correctly and, on the text checked above, reads only
    // the C locale's notation (the program never sets another locale); a
    // decimal comma in force would end it at the point, and the whole text
    // would not be taken. std::from_chars would do the same but brings the
    // maths library with it.
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE)
        return false;
    *value = parsed;
    return true;
}
