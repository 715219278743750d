#include "full_path.h"

#if defined(_WIN32)
#include "bitness.h"
#include "utf16.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

// A 32-bit program under WOW64 that opens a file in the system folder
// really opens it in SysWOW64 (the file system redirects it, but for a few
// folders no settings file is in): the path names that folder.
std::wstring AsRedirected(const std::wstring& full)
{
    wchar_t system[MAX_PATH + 1];
    wchar_t wow64[MAX_PATH + 1];
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    if (!RunsUnderWow64() || systemLength == 0 || systemLength >= MAX_PATH || full.size() <= systemLength
        || full[systemLength] != L'\\' || GetSystemWow64DirectoryW(wow64, MAX_PATH) == 0)
        return full;
    for (UINT i = 0; i < systemLength; ++i)
        if (std::towlower(full[i]) != std::towlower(system[i]))
            return full;
    return wow64 + full.substr(systemLength);
}

} // namespace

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
    return Utf8FromUtf16(AsRedirected(full.data()).c_str());
}

#else
#include <unistd.h>

#include <climits>

namespace {

// "." and empty names dropped before the last name (which stays, so that
// "a.ini/" still fails as it would): "/srv/./q//a.ini" is "/srv/q/a.ini".
// ".." stays: past a link to a folder it is not the folder above.
std::string WithoutDots(const std::string& absolute)
{
    std::string kept;
    for (size_t at = 1;;) {
        const size_t slash = absolute.find('/', at);
        const std::string name = absolute.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (slash == std::string::npos)
            return kept + "/" + name;
        if (!name.empty() && name != ".")
            kept += "/" + name;
        at = slash + 1;
    }
}

} // namespace

std::string FullPath(const std::string& path)
{
    if (path.empty())
        return path;
    if (path[0] == '/')
        return WithoutDots(path);
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr)
        return path;
    // No links resolved: the path as the user gave it, only made full.
    return WithoutDots(std::string(folder) + "/" + path);
}

#endif
