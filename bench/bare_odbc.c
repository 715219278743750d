/* The floor for pingbase's job: connect, count, fetch, disconnect, nothing
 * else. Usage: bare_odbc DSN USER PASSWORD-FILE (the password is read from a
 * file so that it never stands on a command line). */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    char password[64] = {0};
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLINTEGER count = 0;
    SQLLEN indicator = 0;
    FILE* file;
    int ok;
    if (argc != 4 || (file = fopen(argv[3], "r")) == NULL)
        return 2;
    if (fgets(password, sizeof password, file) == NULL)
        password[0] = 0;
    fclose(file);
    password[strcspn(password, "\r\n")] = 0;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, SQL_IS_INTEGER);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    ok = SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)argv[2], SQL_NTS,
                                  (SQLCHAR*)password, SQL_NTS));
    if (ok) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLExecDirect(stmt, (SQLCHAR*)"SELECT COUNT(*) FROM QXSYSTEM.QXS112MND", SQL_NTS);
        SQLBindCol(stmt, 1, SQL_C_SLONG, &count, sizeof count, &indicator);
        ok = SQL_SUCCEEDED(SQLFetch(stmt));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    printf("%d\n", (int)count);
    return ok ? 0 : 1;
}
