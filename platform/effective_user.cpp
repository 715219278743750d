#include "effective_user.h"

#if defined(_WIN32)
#include "utf16.h"

#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

std::string EffectiveUserName()
{
#if defined(_WIN32)
    // Looked up when needed, so that the programs import no library beyond
    // kernel32, msvcrt and odbc32 for a word in one message.
    typedef BOOL(WINAPI * GetUserNameWType)(LPWSTR, LPDWORD);
    const HMODULE advapi = LoadLibraryW(L"advapi32.dll");
    const GetUserNameWType getUserName =
        advapi == nullptr ? nullptr
                          : reinterpret_cast<GetUserNameWType>(
                                reinterpret_cast<void (*)()>(GetProcAddress(advapi, "GetUserNameW")));
    wchar_t name[257];
    DWORD size = sizeof name / sizeof name[0];
    const bool known = getUserName != nullptr && getUserName(name, &size);
    if (advapi != nullptr)
        FreeLibrary(advapi);
    return known ? Utf8FromUtf16(name) : "an unknown user";
#else
    const uid_t uid = geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
#endif
}
