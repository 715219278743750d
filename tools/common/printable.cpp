#include "printable.h"

#include <cstdio>

std::string Printable(const char* text)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\n') out += "\\n";
        else if (*p == '\r') out += "\\r";
        else if (*p < 0x20 || *p == 0x7F) { char hex[8]; std::snprintf(hex, sizeof hex, "\\x%02X", *p); out += hex; }
        else out.push_back(static_cast<char>(*p));
    }
    return out;
}
