// decrypt: stored values on standard input, one a line, to plain texts,
// one line out for every line in.
#include "commands.h"

#include "crypto.h"
#include "secret_input.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A decrypted line feed must not break the correspondence of the lines,
// nor a control byte hide what precedes it: such bytes are spelled out.
std::string Escaped(const unsigned char* text)
{
    std::string out;
    // Room for the longest spelling up front: a grown string would leave a
    // freed copy of the plain text behind.
    out.reserve(4 * std::strlen(reinterpret_cast<const char*>(text)) + 1);
    for (const unsigned char* p = text; *p != 0; ++p) {
        if (*p == '\\') {
            out += "\\\\";
        } else if (*p < 0x20 || *p > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        } else {
            out.push_back(static_cast<char>(*p));
        }
    }
    return out;
}

// What encrypt writes: upper-case hexadecimal in whole blocks of 16 digits.
bool IsStoredValue(const std::string& line)
{
    return line.size() % 16 == 0 && line.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

} // namespace

int RunDecrypt()
{
    int status = EXIT_OK;
    std::string line;
    for (long number = 1; ReadSecretLine(&line); ++number) {
        if (!IsStoredValue(line)) {
            std::fprintf(stderr, "pingbase-settings: line %ld: not a stored value (characters other than 0-9 and A-F, "
                                 "or not whole groups of 16); decrypted as pingbase reads it\n", number);
            status = EXIT_FINDINGS;
        }
        std::vector<unsigned char> plain(DecryptedBufferSize(line.size()));
        DecryptHexValue(line.c_str(), plain.data(), GetKeyText());
        std::string shown = Escaped(plain.data());
        std::printf("%s\n", shown.c_str());
        WipeString(&shown);
        SecureWipe(plain.data(), plain.size());
        WipeString(&line);
    }
    if (SecretInputError() != 0) {
        std::fprintf(stderr, "pingbase-settings: cannot read standard input: %s\n", std::strerror(SecretInputError()));
        return EXIT_USAGE;
    }
    return status;
}
