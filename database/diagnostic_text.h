// One diagnostic record with its message in UTF-8, as each platform's
// driver manager gives it.
#ifndef PINGBASE_DIAGNOSTIC_TEXT_H
#define PINGBASE_DIAGNOSTIC_TEXT_H

#include "odbc_headers.h"

#include <cstddef>

// SQLGetDiagRec's return; state receives the five characters of the
// SQLSTATE, message at most messageSize - 1 bytes, cut at a character's
// start, and a terminating zero.
SQLRETURN ReadDiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                             SQLINTEGER* native, char* message, size_t messageSize);

#endif
