// Any text as a stored value, any key. Input: key, 0, value text.
#include "crypto.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string key = input.substr(0, split);
    const std::string value = split == std::string::npos ? std::string() : input.substr(split + 1);
    const std::string hex = value.substr(0, value.find('\0'));
    // Exactly the bytes the decryption may write, so any byte more is caught.
    std::vector<unsigned char> out(DecryptedBufferSize(hex.size()));
    DecryptHexValue(hex.c_str(), out.data(), key.c_str());
    if (std::strlen(reinterpret_cast<const char*>(out.data())) > 8 * (hex.size() / 16))
        __builtin_trap();
    const unsigned char* ctx = reinterpret_cast<const unsigned char*>(&BlowfishProcessContext);
    for (size_t i = 0; i < sizeof BlowfishProcessContext; ++i)
        if (ctx[i] != 0)
            __builtin_trap();
    return 0;
}
