#include "full_path.h"

#if defined(_WIN32)
#include "utf16.h"

#include <windows.h>

#include <vector>

std::string FullPath(const std::string& path)
{
    std::wstring wide;
    if (path.empty() || !Utf16FromUtf8(path.c_str(), &wide))
        return path;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::vector<wchar_t> full(needed + 1, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return path;
    return Utf8FromUtf16(full.data());
}

#else
#include <unistd.h>

#include <climits>

std::string FullPath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr)
        return path;
    // No links resolved: the path as the user gave it, only made full.
    std::string rest = path;
    while (rest.compare(0, 2, "./") == 0)
        rest.erase(0, 2);
    return std::string(folder) + (folder[1] == '\0' ? "" : "/") + rest;
}

#endif
