// Whether a secret is left anywhere in the process's writable memory, for
// the tests that a wipe really happened.
#ifndef PINGBASE_TEST_MEMORY_SCAN_H
#define PINGBASE_TEST_MEMORY_SCAN_H

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// The needle is kept masked, so that it is no copy itself.
const unsigned char kMemoryScanMask = 0x5A;

// Whether the secret (given masked) occurs anywhere in the process's
// writable memory. Huge mappings (a sanitizer's shadow) are skipped, and
// the sanitizer's own red zones are no error here.
__attribute__((no_sanitize_address)) inline bool InMemory(const std::string& masked)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w')
            continue;
        const uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (end - start > (64u << 20))
            continue;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(start);
        for (uintptr_t at = 0; at + masked.size() <= end - start; ++at) {
            size_t i = 0;
            while (i < masked.size() && (bytes[at + i] ^ kMemoryScanMask) == static_cast<unsigned char>(masked[i]))
                ++i;
            if (i == masked.size())
                return true;
        }
    }
    return false;
}

#endif
