#include "advapi_windows.h"

namespace {

template <typename Function>
void Resolve(HMODULE module, const char* name, Function* function)
{
    // GetProcAddress hands back a generic pointer of the named function.
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

// From the system folder only, never a planted copy in the current one.
const Advapi& LoadAdvapi()
{
    static const Advapi advapi = [] {
        Advapi a;
        HMODULE module = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        // Windows 7 without its loader update knows no search flags;
        // advapi32 is a known DLL there, mapped from the system folder.
        if (module == nullptr)
            module = LoadLibraryW(L"advapi32.dll");
        if (module == nullptr)
            return a;
        Resolve(module, "RegOpenKeyExW", &a.openKey);
        Resolve(module, "RegQueryValueExW", &a.queryValue);
        Resolve(module, "RegEnumValueW", &a.enumValue);
        Resolve(module, "RegCloseKey", &a.closeKey);
        Resolve(module, "OpenProcessToken", &a.openProcessToken);
        Resolve(module, "GetTokenInformation", &a.getTokenInformation);
        Resolve(module, "GetUserNameW", &a.getUserName);
        Resolve(module, "LookupAccountSidW", &a.lookupAccountSid);
        return a;
    }();
    return advapi;
}

bool ReadProcessTokenUser(ProcessTokenUser* info)
{
    const Advapi& advapi = LoadAdvapi();
    if (advapi.openProcessToken == nullptr || advapi.getTokenInformation == nullptr)
        return false;
    HANDLE token = nullptr;
    if (!advapi.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    const BOOL read = advapi.getTokenInformation(token, TokenUser, info, sizeof *info, &size);
    CloseHandle(token);
    return read != FALSE;
}
