#include "diagnostic_text.h"

#include "database.h"
#include "utf16.h"

#include <cstring>
#include <string>

// The ANSI call hands the driver's words over in the ANSI code page, which
// monitoring agents (UTF-8) and consoles (the OEM code page) both misread:
// the wide call, converted.
SQLRETURN ReadDiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                             SQLINTEGER* native, char* message, size_t messageSize)
{
    SQLWCHAR wideState[8] = {0};
    SQLWCHAR wideMessage[DIAG_MESSAGE_SIZE] = {0};
    SQLSMALLINT textLength = 0;
    const SQLRETURN code =
        SQLGetDiagRecW(handleType, handle, number, wideState, native, wideMessage, DIAG_MESSAGE_SIZE, &textLength);
    if (code != SQL_SUCCESS && code != SQL_SUCCESS_WITH_INFO)
        return code;
    for (int i = 0; i < 5; ++i)
        state[i] = wideState[i] < 0x80 ? static_cast<SQLCHAR>(wideState[i]) : '?';
    const std::string utf8 = Utf8FromUtf16(reinterpret_cast<const wchar_t*>(wideMessage));
    size_t length = utf8.size();
    if (length >= messageSize) {
        length = messageSize - 1;
        while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(message, utf8.data(), length);
    message[length] = '\0';
    return code;
}
