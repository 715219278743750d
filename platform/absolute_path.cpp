#include "absolute_path.h"

#include "utf16.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

#if defined(_WIN32)
std::string AbsolutePath(const std::string& path)
{
    std::wstring wide;
    if (!Utf16FromUtf8(path.c_str(), &wide) || wide.empty())
        return path;
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (n == 0 || n >= size)
        return path;
    full.resize(n);
    return Utf8FromUtf16(full.c_str());
}
#else
std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr)
        return path;
    std::string rest = path;
    while (rest.compare(0, 2, "./") == 0)
        rest.erase(0, 2);
    const std::string base = folder;
    return base + (base.back() == '/' ? "" : "/") + rest;
}
#endif
