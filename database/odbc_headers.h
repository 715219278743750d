// The platform's ODBC headers. Windows' take its base types (HWND, DWORD)
// from windows.h without including it themselves.
#ifndef PINGBASE_ODBC_HEADERS_H
#define PINGBASE_ODBC_HEADERS_H

#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#endif
