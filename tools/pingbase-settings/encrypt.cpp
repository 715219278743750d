// encrypt: plain texts on standard input, one a line, to stored values.
#include "commands.h"

#include "console.h"
#include "crypto.h"
#include "secret_input.h"
#include "stored_text.h"
#include "terminal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t kMaxPlain = 96;   // what a 200-character value field holds in whole blocks

} // namespace

std::string StoredValue(const std::string& plain)
{
    std::vector<char> hex(16 * ((plain.size() + 7) / 8) + 1);
    EncryptHexValue(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), hex.data(), GetKeyText());
    return hex.data();
}

int RunEncrypt()
{
    int status = EXIT_OK;
    std::string line;
    std::string stored;   // the line as pingbase would send it
    EchoGuard guard;
    for (long number = 1; ReadSecretLine(&line); ++number) {
        if (!StoredTextFromUtf8(line, &stored, nullptr)) {
            PrintUtf8(stderr, "pingbase-settings: line %ld: not UTF-8 text, or a character that %s cannot hold\n",
                      number, StoredTextEncoding().c_str());
            status = EXIT_USAGE;
        } else if (stored.size() > kMaxPlain) {
            PrintUtf8(stderr, "pingbase-settings: line %ld: %zu characters; a stored value holds at most %zu\n", number,
                      stored.size(), kMaxPlain);
            status = EXIT_USAGE;
        } else {
            WarnOfTrailingBlank(line, "line " + std::to_string(number));
            PrintUtf8(stdout, "%s\n", StoredValue(stored).c_str());
        }
        WipeString(&line);
        WipeString(&stored);
    }
    if (SecretInputError() != 0) {
        PrintUtf8(stderr, "pingbase-settings: cannot read standard input: %s\n", std::strerror(SecretInputError()));
        return EXIT_USAGE;
    }
    return status;
}
