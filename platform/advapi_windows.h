// advapi32's few functions that the companions use, loaded on first use
// from the system folder: the programs' import table keeps to Windows'
// three DLLs, and pingbase, which never needs them, does not load it.
// Windows only; a function the system lacks is nullptr.
#ifndef PINGBASE_PLATFORM_ADVAPI_WINDOWS_H
#define PINGBASE_PLATFORM_ADVAPI_WINDOWS_H

#include <windows.h>

struct Advapi {
    LONG(WINAPI* openKey)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY) = nullptr;
    LONG(WINAPI* queryValue)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) = nullptr;
    LONG(WINAPI* enumValue)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD) = nullptr;
    LONG(WINAPI* closeKey)(HKEY) = nullptr;
    BOOL(WINAPI* openProcessToken)(HANDLE, DWORD, PHANDLE) = nullptr;
    BOOL(WINAPI* getTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD) = nullptr;
    BOOL(WINAPI* getUserName)(LPWSTR, LPDWORD) = nullptr;
    BOOL(WINAPI* lookupAccountSid)(LPCWSTR, PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE) = nullptr;
};

const Advapi& LoadAdvapi();

// The process token's user, as GetTokenInformation(TokenUser) gives it.
union ProcessTokenUser {
    TOKEN_USER user;
    BYTE bytes[256];
};

// Reads this process's token user into *info; false when it cannot be asked.
bool ReadProcessTokenUser(ProcessTokenUser* info);

#endif
