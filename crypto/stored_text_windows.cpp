// The ANSI code page, one character at a time, so that a character it
// cannot hold is named, and checked back, so that no best-fit substitute
// (an "l" for "ł") is taken for it.
#include "stored_text.h"

#include "crypto.h"
#include "utf16.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// The length of the UTF-8 sequence at text[at] and its code point; 0 when
// it is no valid sequence.
size_t DecodeOne(const std::string& text, size_t at, unsigned long* codePoint)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    unsigned long value = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    static const unsigned long kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

} // namespace

bool StoredTextFromUtf8(const std::string& text, std::string* stored, std::string* character)
{
    WipeString(stored);
    stored->reserve(2 * text.size() + 1);   // a character is at most two bytes of a code page
    if (character != nullptr)
        character->clear();
    const UINT codePage = GetACP();
    bool held = true;
    for (size_t at = 0; at < text.size() && held;) {
        unsigned long codePoint = 0;
        const size_t length = DecodeOne(text, at, &codePoint);
        if (length == 0)
            held = false;
        wchar_t wide[2] = {};
        int units = 1;
        if (codePoint >= 0x10000) {
            wide[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            wide[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            units = 2;
        } else {
            wide[0] = static_cast<wchar_t>(codePoint);
        }
        char bytes[8] = {};
        wchar_t back[4] = {};
        const int got = held ? WideCharToMultiByte(codePage, 0, wide, units, bytes, sizeof bytes, nullptr, nullptr) : 0;
        const int again = got > 0 ? MultiByteToWideChar(codePage, 0, bytes, got, back, 4) : 0;
        if (again != units || back[0] != wide[0] || (units == 2 && back[1] != wide[1])) {
            if (held && character != nullptr) {
                char number[16];
                std::snprintf(number, sizeof number, "U+%04lX", codePoint);
                *character = "\"" + text.substr(at, length) + "\" (" + number + ")";
            }
            held = false;
        } else {
            stored->append(bytes, static_cast<size_t>(got));
        }
        SecureWipe(wide, sizeof wide);
        SecureWipe(bytes, sizeof bytes);
        SecureWipe(back, sizeof back);
        codePoint = 0;
        at += length;
    }
    if (!held)
        WipeString(stored);
    return held;
}

std::string Utf8FromStoredText(const std::string& stored)
{
    if (stored.empty())
        return stored;
    const int units = MultiByteToWideChar(CP_ACP, 0, stored.data(), static_cast<int>(stored.size()), nullptr, 0);
    if (units <= 0)
        return stored;
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, stored.data(), static_cast<int>(stored.size()), &wide[0], units);
    return Utf8FromUtf16(wide.c_str());
}

void Utf8FromStoredSecret(const std::string& stored, std::string* utf8)
{
    WipeString(utf8);
    const int size = static_cast<int>(stored.size());
    const int units = size > 0 ? MultiByteToWideChar(CP_ACP, 0, stored.data(), size, nullptr, 0) : 0;
    if (units <= 0)
        return;
    std::vector<wchar_t> wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, stored.data(), size, wide.data(), units);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
        // Reserved once: no shorter copy is left behind by a growth.
        utf8->reserve(static_cast<size_t>(bytes) + 1);
        utf8->resize(static_cast<size_t>(bytes));
        if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &(*utf8)[0], bytes, nullptr, nullptr) != bytes)
            WipeString(utf8);
    }
    SecureWipe(wide.data(), wide.size() * sizeof(wchar_t));
}

// A character of a code page is at most two bytes and one UTF-16 unit (a
// surrogate pair comes from no ANSI code page), which UTF-8 holds in three.
size_t MostUtf8BytesPerStoredByte()
{
    return 3;
}

std::string StoredTextEncoding()
{
    return "the ANSI code page " + std::to_string(GetACP());
}
