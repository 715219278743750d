// decrypt: stored values on standard input, one a line, to plain texts.
#include "commands.h"

#include "crypto.h"
#include "secret_input.h"

#include <cstdio>
#include <vector>

int RunDecrypt()
{
    std::string line;
    while (ReadSecretLine(&line)) {
        std::vector<unsigned char> plain(DecryptedBufferSize(line.size()));
        DecryptHexValue(line.c_str(), plain.data(), GetKeyText());
        std::printf("%s\n", reinterpret_cast<const char*>(plain.data()));
        SecureWipe(plain.data(), plain.size());
    }
    return EXIT_OK;
}
