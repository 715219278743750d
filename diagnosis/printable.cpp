#include "printable.h"

#include <cstddef>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at text (0 for a byte that does
// not start one: overlong forms, surrogates and values past U+10FFFF
// included), with its code point.
size_t Utf8Sequence(const unsigned char* text, unsigned long* codePoint)
{
    const unsigned char lead = text[0];
    size_t length = 0;
    unsigned long value = 0;
    unsigned long smallest = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)   // also stops at the terminating zero
            return 0;
        value = value << 6 | (text[i] & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// Characters that end a line or turn the direction of what follows, so
// that a message could make a screen show text that is not there.
bool Hides(unsigned long c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029
           || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string Hex(const char* format, unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

namespace {

std::string Shown(const char* text, bool keepLines)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        unsigned long c = 0;
        const size_t length = Utf8Sequence(p, &c);
        if (keepLines && (*p == '\n' || *p == '\r' || *p == '\t')) out.push_back(static_cast<char>(*p));
        else if (*p == '\n') out += "\\n";
        else if (*p == '\r') out += "\\r";
        else if (length == 0 || *p < 0x20 || *p == 0x7F) out += Hex("\\x%02lX", *p);
        else if (Hides(c)) out += Hex("\\u%04lX", c);
        else out.append(reinterpret_cast<const char*>(p), length);
        p += length == 0 ? 1 : length;
    }
    return out;
}

} // namespace

std::string Printable(const char* text)
{
    return Shown(text, false);
}

std::string PrintableKeepingLines(const char* text)
{
    return Shown(text, true);
}

std::string PrintableSqlState(const char* state)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(state); *p; ++p) {
        if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z'))
            out.push_back(static_cast<char>(*p));
        else
            out += Hex("\\x%02lX", *p);
    }
    return out;
}
