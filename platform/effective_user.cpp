#include "effective_user.h"

#if defined(_WIN32)
#include "advapi_windows.h"
#include "utf16.h"
#else
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

std::string EffectiveUserName()
{
#if defined(_WIN32)
    const auto getUserName = LoadAdvapi().getUserName;
    wchar_t name[257];
    DWORD size = sizeof name / sizeof name[0];
    const bool known = getUserName != nullptr && getUserName(name, &size);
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
