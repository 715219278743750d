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

// Opens root\key in the view for reading; nullptr when it cannot be.
HKEY OpenKey(const Advapi& advapi, RegistryRoot root, RegistryView view, const std::string& key)
{
    if (advapi.openKey == nullptr || advapi.queryValue == nullptr || advapi.closeKey == nullptr)
        return nullptr;
    if (view == RegistryView::Other && !OtherRegistryViewExists())
        return nullptr;
    std::wstring wideKey;
    if (!Utf16FromUtf8(key.c_str(), &wideKey))
        return nullptr;
    HKEY opened = nullptr;
    if (advapi.openKey(root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, wideKey.c_str(), 0,
                       KEY_QUERY_VALUE | ViewFlag(view), &opened)
        != ERROR_SUCCESS)
        return nullptr;
    return opened;
}

// A data source's or driver's name and its value are short; a value
// beyond this is no ODBC entry.
const size_t kValueCharacters = 1024;

// A string value's text as read into text (size bytes), or false when it
// is of another type. The value need not end with its terminator; the
// extra zero ends it.
bool StringText(DWORD type, std::vector<wchar_t>* text, DWORD size, std::string* value)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    (*text)[size / sizeof(wchar_t)] = L'\0';
    *value = Utf8FromUtf16(text->data());
    return true;
}

} // namespace

bool ReadRegistryString(RegistryRoot root, RegistryView view, const std::string& key, const std::string& name,
                        std::string* value)
{
    const Advapi& advapi = LoadAdvapi();
    std::wstring wideName;
    if (!Utf16FromUtf8(name.c_str(), &wideName))
        return false;
    HKEY opened = OpenKey(advapi, root, view, key);
    if (opened == nullptr)
        return false;
    std::vector<wchar_t> text(kValueCharacters + 1, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    const LONG status =
        advapi.queryValue(opened, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    advapi.closeKey(opened);
    return status == ERROR_SUCCESS && StringText(type, &text, size, value);
}

std::vector<std::pair<std::string, std::string>> ReadRegistryStrings(RegistryRoot root, RegistryView view,
                                                                     const std::string& key)
{
    std::vector<std::pair<std::string, std::string>> values;
    const Advapi& advapi = LoadAdvapi();
    if (advapi.enumValue == nullptr)
        return values;
    HKEY opened = OpenKey(advapi, root, view, key);
    if (opened == nullptr)
        return values;
    // A value's name has at most 16383 characters.
    std::vector<wchar_t> name(16383 + 1, L'\0');
    std::vector<wchar_t> text(kValueCharacters + 1, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
        const LONG status = advapi.enumValue(opened, index, name.data(), &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(text.data()), &size);
        // A value too long for an ODBC entry is passed over.
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            break;
        std::string value;
        if (StringText(type, &text, size, &value))
            values.push_back({Utf8FromUtf16(std::wstring(name.data(), nameLength).c_str()), value});
    }
    advapi.closeKey(opened);
    return values;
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
