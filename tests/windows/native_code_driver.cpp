// A scripted stand-in for an ODBC driver, loaded by unixODBC like any other:
// it connects to nothing and fails every statement with native code 256, a
// status whose low byte is 0, which none of the tests' real drivers gives
// on demand.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace {

const SQLINTEGER kNativeCode = 256;
const char kMessage[] = "[pingbase stand-in] every statement fails with native code 256";

struct Handle {
    SQLSMALLINT type;
    bool failed;
};

void Copy(const char* text, SQLCHAR* buffer, SQLSMALLINT size, SQLSMALLINT* length)
{
    if (length != nullptr)
        *length = static_cast<SQLSMALLINT>(std::strlen(text));
    if (buffer != nullptr && size > 0)
        std::snprintf(reinterpret_cast<char*>(buffer), static_cast<size_t>(size), "%s", text);
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* result)
{
    *result = new Handle{type, false};
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT, SQLHANDLE handle)
{
    delete static_cast<Handle*>(handle);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC)
{
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length)
{
    const char* text = type == SQL_DRIVER_ODBC_VER ? "03.00" : "";
    Copy(text, static_cast<SQLCHAR*>(value), size, length);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT statement, SQLCHAR*, SQLINTEGER)
{
    static_cast<Handle*>(statement)->failed = true;
    return SQL_ERROR;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state, SQLINTEGER* native,
                                SQLCHAR* message, SQLSMALLINT size, SQLSMALLINT* length)
{
    if (number != 1 || !static_cast<Handle*>(handle)->failed)
        return SQL_NO_DATA;
    Copy("HY000", state, 6, nullptr);
    *native = kNativeCode;
    Copy(kMessage, message, size, length);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*)
{
    if (field == SQL_DIAG_NUMBER && number == 0) {
        *static_cast<SQLINTEGER*>(value) = static_cast<Handle*>(handle)->failed ? 1 : 0;
        return SQL_SUCCESS;
    }
    return SQL_NO_DATA;
}

} // extern "C"
