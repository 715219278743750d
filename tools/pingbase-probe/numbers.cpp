#include "numbers.h"

#include <charconv>
#include <cmath>

std::string Seconds(double seconds)
{
    char text[64];
    const double rounded = std::round(seconds * 1000) / 1000;
    const auto result = std::to_chars(text, text + sizeof text, rounded == 0 ? 0.0 : rounded,
                                      std::chars_format::fixed, 3);
    return std::string(text, result.ptr);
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
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value, std::chars_format::fixed);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}
