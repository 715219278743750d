// Whether a secret is left anywhere in the process's writable memory, for
// the tests that a wipe really happened.
#ifndef PINGBASE_TEST_MEMORY_SCAN_H
#define PINGBASE_TEST_MEMORY_SCAN_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// The needle is kept masked, so that it is no copy itself.
const unsigned char kMemoryScanMask = 0x5A;

// Whether the secret (given masked) occurs anywhere in the process's
// writable memory. Huge mappings (a sanitizer's shadow) are skipped, and
// the sanitizer's own red zones are no error here. It allocates nothing,
// so that it overwrites no freed buffer that may still hold the secret.
__attribute__((no_sanitize_address)) inline bool InMemory(const std::string& masked)
{
    static char maps[1 << 20];
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t length = 0;
    for (ssize_t got; length < sizeof maps - 1 && (got = read(fd, maps + length, sizeof maps - 1 - length)) > 0;)
        length += static_cast<size_t>(got);
    close(fd);
    maps[length] = '\0';
    for (char* line = maps; *line != '\0';) {
        char* next = std::strchr(line, '\n');
        next = next == nullptr ? line + std::strlen(line) : next + 1;
        // "start-end perms ..."
        char* at = nullptr;
        const uintptr_t start = std::strtoull(line, &at, 16);
        const uintptr_t end = std::strtoull(at + 1, &at, 16);
        const bool writable = at[0] == ' ' && at[1] == 'r' && at[2] == 'w';
        line = next;
        if (!writable || end - start > (64u << 20))
            continue;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(start);
        for (uintptr_t offset = 0; offset + masked.size() <= end - start; ++offset) {
            size_t i = 0;
            while (i < masked.size() && (bytes[offset + i] ^ kMemoryScanMask) == static_cast<unsigned char>(masked[i]))
                ++i;
            if (i == masked.size())
                return true;
        }
    }
    return false;
}

#endif
