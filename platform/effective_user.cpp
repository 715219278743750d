#include "effective_user.h"

#if defined(_WIN32)
#include "advapi_windows.h"
#include "registry.h"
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

#if defined(_WIN32)

namespace {

// The token's account as DOMAIN\\user ("" when it cannot be asked).
std::string TokenAccount()
{
    const Advapi& advapi = LoadAdvapi();
    ProcessTokenUser info;
    if (advapi.lookupAccountSid == nullptr || !ReadProcessTokenUser(&info))
        return "";
    wchar_t name[257], domain[257];
    DWORD nameSize = 257, domainSize = 257;
    SID_NAME_USE use;
    if (!advapi.lookupAccountSid(nullptr, info.user.User.Sid, name, &nameSize, domain, &domainSize, &use))
        return "";
    const std::string user = Utf8FromUtf16(name);
    return domain[0] == L'\0' ? user : Utf8FromUtf16(domain) + "\\" + user;
}

} // namespace

std::string AccountDescription()
{
    std::string account = TokenAccount();
    if (account.empty())
        account = EffectiveUserName();
    if (RunsAsServiceAccount())
        account += " (LocalSystem or a service account: it sees only the system data sources, not the user data "
                   "sources of the account that set them up)";
    return account;
}

#else

std::string AccountDescription()
{
    const std::string name = EffectiveUserName();
    return name.compare(0, 4, "uid ") == 0 ? name : name + " (uid " + std::to_string(geteuid()) + ")";
}

#endif
