// Any bytes as the settings file, any section, key and client.
// Input: client (4 bytes), section, 0, key, 0, file content.
#include "settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/fuzz_settings-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return 0;
        close(fd);
        path = pattern;
    }
    int32_t client = 0;
    if (size >= 4) {
        std::memcpy(&client, data, 4);
        data += 4;
        size -= 4;
    }
    const char* text = reinterpret_cast<const char*>(data);
    const std::string rest(text, size);
    const size_t sectionEnd = rest.find('\0');
    const std::string section = rest.substr(0, sectionEnd);
    std::string key, content;
    if (sectionEnd != std::string::npos) {
        const size_t keyEnd = rest.find('\0', sectionEnd + 1);
        key = rest.substr(sectionEnd + 1, keyEnd == std::string::npos ? std::string::npos : keyEnd - sectionEnd - 1);
        if (keyEnd != std::string::npos)
            content = rest.substr(keyEnd + 1);
    } else {
        content = rest;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    GetIniEntry(section.c_str(), key.c_str(), client, path.c_str());
    // The answer always fits its fields.
    if (std::strlen(IniEntry.section) > 200 || std::strlen(IniEntry.key) > 200 || std::strlen(IniEntry.value) > 200)
        __builtin_trap();
    // Testing pairs in place gives the answer that reading line by line does.
    const IniEntryRecord inPlace = IniEntry;
    const IniLookupTraceRecord inPlaceTrace = IniLookupTrace;
    IniTestInPlace = 0;
    GetIniEntry(section.c_str(), key.c_str(), client, path.c_str());
    IniTestInPlace = 1;
    if (inPlace.client != IniEntry.client || std::strcmp(inPlace.section, IniEntry.section) != 0 ||
        std::strcmp(inPlace.key, IniEntry.key) != 0 || std::strcmp(inPlace.value, IniEntry.value) != 0 ||
        std::memcmp(&inPlaceTrace, &IniLookupTrace, sizeof inPlaceTrace) != 0)
        __builtin_trap();
    return 0;
}
