#include "diagnostic_text.h"

SQLRETURN ReadDiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                             SQLINTEGER* native, char* message, size_t messageSize)
{
    // unixODBC's ANSI call passes the driver's own bytes: UTF-8 here.
    SQLSMALLINT textLength = 0;
    return SQLGetDiagRec(handleType, handle, number, state, native, reinterpret_cast<SQLCHAR*>(message),
                         static_cast<SQLSMALLINT>(messageSize), &textLength);
}
