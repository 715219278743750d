#include "registry.h"

#include "advapi_windows.h"
#include "bitness.h"
#include "utf16.h"

#include <windows.h>

#include <vector>

namespace {

REGSAM ViewFlag(RegistryView view)
{
    if (view == RegistryView::Own)
        return 0;
    return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// Whether the other view exists on this machine.
bool OtherRegistryViewExists()
{
    return sizeof(void*) == 8 || RunsUnderWow64();
}

} // namespace

bool ReadRegistryString(RegistryRoot root, RegistryView view, const std::string& key, const std::string& name,
                        std::string* value)
{
    const Advapi& advapi = LoadAdvapi();
    if (advapi.openKey == nullptr || advapi.queryValue == nullptr || advapi.closeKey == nullptr)
        return false;
    if (view == RegistryView::Other && !OtherRegistryViewExists())
        return false;
    std::wstring wideKey, wideName;
    if (!Utf16FromUtf8(key.c_str(), &wideKey) || !Utf16FromUtf8(name.c_str(), &wideName))
        return false;
    HKEY opened = nullptr;
    if (advapi.openKey(root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, wideKey.c_str(), 0,
                       KEY_QUERY_VALUE | ViewFlag(view), &opened)
        != ERROR_SUCCESS)
        return false;
    // A data source's or driver's name and its value are short; a value
    // beyond this is no ODBC entry.
    std::vector<wchar_t> text(1024 + 1, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    const LONG status =
        advapi.queryValue(opened, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    advapi.closeKey(opened);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The value need not end with its terminator; the extra zero ends it.
    text[size / sizeof(wchar_t)] = L'\0';
    *value = Utf8FromUtf16(text.data());
    return true;
}

bool RunsAsServiceAccount()
{
    ProcessTokenUser info;
    if (!ReadProcessTokenUser(&info))
        return false;
    // S-1-5-18, -19, -20: NT authority with one sub-authority.
    const SID* sid = static_cast<const SID*>(info.user.User.Sid);
    static const BYTE ntAuthority[6] = {0, 0, 0, 0, 0, 5};
    if (sid->Revision != 1 || sid->SubAuthorityCount != 1)
        return false;
    for (int i = 0; i < 6; ++i)
        if (sid->IdentifierAuthority.Value[i] != ntAuthority[i])
            return false;
    const DWORD rid = sid->SubAuthority[0];
    return rid == 18 || rid == 19 || rid == 20;
}

const char* RegistryViewBitness(RegistryView view)
{
    const bool view64 = (view == RegistryView::Own) == (sizeof(void*) == 8);
    return view64 ? "64-bit" : "32-bit";
}
