// The system's own words for a Windows error code, as an admin reads them
// elsewhere on the machine. Windows only.
#ifndef PINGBASE_PLATFORM_SYSTEM_MESSAGE_WINDOWS_H
#define PINGBASE_PLATFORM_SYSTEM_MESSAGE_WINDOWS_H

#include <string>
#include <windows.h>

// FormatMessage's text for code, without the line end it comes with;
// "error N" when the system has no words for it.
std::string SystemMessage(DWORD code);

#endif
