#include "database.h"

#include "crypto.h"
#include "diagnostic_text.h"
#include "odbc_headers.h"

#include <cstdio>
#include <cstring>

// The values the check relies on are the standard's; the platform's
// headers must agree.
static_assert(SQL_HANDLE_ENV == 1 && SQL_HANDLE_DBC == 2 && SQL_HANDLE_STMT == 3, "handle types");
static_assert(SQL_ATTR_ODBC_VERSION == 200 && SQL_OV_ODBC3 == 3, "ODBC version attribute");
static_assert(SQL_IS_INTEGER == -6 && SQL_NTS == -3 && SQL_C_SLONG == -16, "argument codes");
static_assert(SQL_SUCCESS == 0 && SQL_SUCCESS_WITH_INFO == 1 && SQL_ERROR == -1, "return codes");
static_assert(sizeof(SQLINTEGER) == 4, "native error is 32-bit");
static_assert(SQL_C_CHAR == 1, "the count is fetched as text");

DiagRecordType DiagRecord;
DiagListRecord DiagList;
// The one statement the tool ever sends.
const char CountStatementText[] = "SELECT COUNT(*) FROM QXSYSTEM.QXS112MND";

static SQLHENV environment = SQL_NULL_HENV;
static SQLHDBC connection = SQL_NULL_HDBC;
static SQLHSTMT statement = SQL_NULL_HSTMT;
static bool environmentAllocated = false;
static bool connectionAllocated = false;
static bool connected = false;
static bool statementAllocated = false;

static char dataSourceBuffer[DB_TEXT_SIZE];
static char loginBuffer[DB_TEXT_SIZE];
static char passwordBuffer[DB_TEXT_SIZE];

static char statementText[64];
static SQLLEN countIndicator;   // SQLBindCol writes an SQLLEN here
// The count as the driver's text: room for any whole number of 64 bits,
// written with a scale of zeros as some drivers write their numeric types.
static char countText[64];

static int32_t loginTimeout = 0;
static int32_t queryTimeout = 0;
static int collectDiagnostics = 0;
static int countMessages = 1;
static void (*beforeCountMessage)() = nullptr;

// The one test of an ODBC result: only SQL_ERROR is a failure.
static bool Failed(SQLRETURN code)
{
    return static_cast<int16_t>(code) == SQL_ERROR;
}

void SetDatabaseTimeouts(int32_t loginSeconds, int32_t querySeconds)
{
    loginTimeout = loginSeconds;
    queryTimeout = querySeconds;
}

void SetCountMessages(int on)
{
    countMessages = on;
}

void SetBeforeCountMessage(void (*hook)())
{
    beforeCountMessage = hook;
}

// Its own line must not wait in stdio's buffer when a deadline passes.
static void BeforeCountMessage()
{
    if (beforeCountMessage != nullptr)
        beforeCountMessage();
}

void SetDiagnosticsCollection(int on)
{
    collectDiagnostics = on;
    // Only the records collected hold anything, and the one after them at
    // most a driver's partial answer before it said there were no more; the
    // rest of the list is zero already and is not cleared again at each step.
    const int32_t written = DiagList.count < DIAG_LIST_MAX ? DiagList.count + 1 : DIAG_LIST_MAX;
    std::memset(DiagList.entries, 0, static_cast<size_t>(written) * sizeof DiagList.entries[0]);
    DiagList.count = 0;
}

static void CollectDiagnostics(const char* step, SQLSMALLINT handleType, SQLHANDLE handle)
{
    if (!collectDiagnostics || handle == nullptr)
        return;
    for (SQLSMALLINT number = 1; DiagList.count < DIAG_LIST_MAX; ++number) {
        DiagListEntry* entry = &DiagList.entries[DiagList.count];
        std::memset(entry, 0, sizeof *entry);
        SQLCHAR state[8] = {0};
        SQLINTEGER native = 0;
        const SQLRETURN code =
            ReadDiagnosticText(handleType, handle, number, state, &native, entry->messageText, sizeof entry->messageText);
        if (code != SQL_SUCCESS && code != SQL_SUCCESS_WITH_INFO)
            break;
        std::snprintf(entry->step, sizeof entry->step, "%s", step);
        std::memcpy(entry->sqlState, state, sizeof entry->sqlState - 1);
        entry->nativeError = native;
        ++DiagList.count;
    }
}

static void WipeConnectTexts()
{
    SecureWipe(dataSourceBuffer, sizeof dataSourceBuffer);
    SecureWipe(loginBuffer, sizeof loginBuffer);
    SecureWipe(passwordBuffer, sizeof passwordBuffer);
}

static bool CopyConnectText(char* buffer, const char* text)
{
    const size_t length = std::strlen(text);
    if (length > DB_TEXT_SIZE - 1)
        return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

static int32_t OpenConnection()
{
    SQLRETURN code = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    if (Failed(code))
        return -1;
    environmentAllocated = environment != SQL_NULL_HENV;

    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_OV_ODBC3)), SQL_IS_INTEGER);

    code = SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    if (Failed(code)) {
        CollectDiagnostics("allocate", SQL_HANDLE_ENV, environment);
        return -1;
    }
    connectionAllocated = connection != SQL_NULL_HDBC;

    if (loginTimeout > 0) {
        code = SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT,
                                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)),
                                 SQL_IS_UINTEGER);
        CollectDiagnostics("login-timeout", SQL_HANDLE_DBC, connection);
    }

    code = SQLConnect(connection,
                      reinterpret_cast<SQLCHAR*>(dataSourceBuffer), SQL_NTS,
                      reinterpret_cast<SQLCHAR*>(loginBuffer), SQL_NTS,
                      reinterpret_cast<SQLCHAR*>(passwordBuffer), SQL_NTS);
    if (Failed(code)) {
        CollectDiagnostics("connect", SQL_HANDLE_DBC, connection);
        return -1;
    }
    connected = true;
    return 0;
}

int32_t SQLOpenConnection(const char* login, const char* password, const char* dataSource)
{
    int32_t status = -1;
    if (CopyConnectText(dataSourceBuffer, dataSource) && CopyConnectText(loginBuffer, login)
        && CopyConnectText(passwordBuffer, password))
        status = OpenConnection();
    WipeConnectTexts();
    return status;
}

static int32_t FailureStatus(int32_t nativeError)
{
    // A failure without a native code must not read as a counted table.
    return nativeError != 0 ? nativeError : -1;
}

// The count only when the driver's text is an exact whole number from 0
// up that fits 64 bits: digits, with nothing after them but a point and
// zeros. A driver that converted "abc", "" or "3.7" to a number itself
// would give 0 or 3, and a value past the range its largest number.
static bool ExactCount(const char* text, SQLLEN indicator, int64_t* count)
{
    if (indicator < 1 || indicator >= static_cast<SQLLEN>(sizeof countText))
        return false;   // NULL, empty, or cut
    const char* p = text;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > static_cast<uint64_t>(INT64_MAX))
            return false;
    }
    if (p == text)
        return false;
    if (*p == '.')
        for (++p; *p == '0'; ++p) {
        }
    if (*p != '\0' || p != text + indicator)
        return false;
    *count = static_cast<int64_t>(value);
    return true;
}

int32_t SQLCountQxs112Mnd(int64_t* count)
{
    SQLRETURN code = SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
    if (Failed(code)) {
        CollectDiagnostics("statement", SQL_HANDLE_DBC, connection);
        BeforeCountMessage();
        if (countMessages)
            std::printf("Fehler bei der Allokierung des DB-Statementhandles\n");
        return -1;
    }
    statementAllocated = statement != SQL_NULL_HSTMT;

    if (queryTimeout > 0) {
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(queryTimeout)), SQL_IS_UINTEGER);
        CollectDiagnostics("query-timeout", SQL_HANDLE_STMT, statement);
    }

    std::snprintf(statementText, sizeof statementText, "%s", CountStatementText);
    code = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(statementText), SQL_NTS);
    if (Failed(code)) {
        SQLReadDiag(SQL_HANDLE_STMT, statement, &DiagRecord);
        CollectDiagnostics("execute", SQL_HANDLE_STMT, statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        statementAllocated = false;
        BeforeCountMessage();
        if (countMessages) {
            std::printf("Fehler bei der Statementausfuehrung SQLCountQxs112Mnd. ");
            std::printf(" sqlcode: %i\n", static_cast<int>(DiagRecord.nativeError));
        }
        return FailureStatus(DiagRecord.nativeError);
    }

    std::memset(countText, 0, sizeof countText);
    countIndicator = 0;
    SQLBindCol(statement, 1, SQL_C_CHAR, countText, sizeof countText, &countIndicator);

    code = SQLFetch(statement);
    const int16_t fetchCode = static_cast<int16_t>(code);
    if (fetchCode == SQL_SUCCESS || fetchCode == SQL_SUCCESS_WITH_INFO) {
        // A count that is not a number fails like a fetch without data.
        return ExactCount(countText, countIndicator, count) ? 0 : -1;
    }
    if (fetchCode == SQL_ERROR) {
        SQLReadDiag(SQL_HANDLE_STMT, statement, &DiagRecord);
        CollectDiagnostics("fetch", SQL_HANDLE_STMT, statement);
        return FailureStatus(DiagRecord.nativeError);
    }
    CollectDiagnostics("fetch", SQL_HANDLE_STMT, statement);
    return fetchCode;
}

int32_t SQLReadDiag(int16_t handleType, void* handle, DiagRecordType* record)
{
    std::memset(record, 0, sizeof *record);
    SQLINTEGER native = 0;
    SQLSMALLINT textLength = 0;
    const SQLRETURN code = SQLGetDiagRec(handleType, handle, 1,
                                         reinterpret_cast<SQLCHAR*>(record->sqlState), &native,
                                         reinterpret_cast<SQLCHAR*>(record->messageText),
                                         DIAG_MESSAGE_SIZE, &textLength);
    if (code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO)
        record->nativeError = native;
    return code;
}

void SQLReleaseHandles()
{
    if (statementAllocated) {
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        statementAllocated = false;
    }
    if (connected) {
        SQLDisconnect(connection);
        connected = false;
    }
    if (connectionAllocated) {
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        connectionAllocated = false;
    }
    if (environmentAllocated) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        environmentAllocated = false;
    }
}

int32_t SQLCloseConnection()
{
    SQLReleaseHandles();
    return 0;
}

static void InfoText(SQLUSMALLINT type, char* out, SQLSMALLINT size)
{
    SQLSMALLINT length = 0;
    out[0] = '\0';
    if (Failed(SQLGetInfo(connection, type, out, size, &length)))
        out[0] = '\0';
    out[size - 1] = '\0';
}

int32_t SQLDescribeConnection(ConnectionInfoRecord* info)
{
    std::memset(info, 0, sizeof *info);
    if (!connected)
        return -1;
    InfoText(SQL_DRIVER_NAME, info->driverName, sizeof info->driverName);
    InfoText(SQL_DRIVER_VER, info->driverVersion, sizeof info->driverVersion);
    InfoText(SQL_DBMS_NAME, info->dbmsName, sizeof info->dbmsName);
    InfoText(SQL_DBMS_VER, info->dbmsVersion, sizeof info->dbmsVersion);
    return 0;
}
