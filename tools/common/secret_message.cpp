#include "secret_message.h"

#include <cstring>

const char kMessageWithheld[] = "the driver's message is withheld: it contains the password";

bool HoldsPassword(const char* text, size_t capacity, const std::string& password)
{
    if (password.empty())
        return false;
    if (std::strstr(text, password.c_str()) != nullptr)
        return true;
    // A message cut at the end of its buffer may have been cut inside the
    // password.
    const size_t length = std::strlen(text);
    if (capacity == 0 || length + 1 < capacity)
        return false;
    for (size_t kept = password.size() - 1; kept > 0; --kept)
        if (length >= kept && std::memcmp(text + length - kept, password.data(), kept) == 0)
            return true;
    return false;
}
