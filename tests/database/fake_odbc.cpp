// A scripted stand-in for the ODBC driver manager, linked in its place into
// a test build of the tool, for the faults no real driver gives on demand.
//
// FAKEODBC_SCRIPT holds "name=value" words: alloc_env, alloc_dbc,
// alloc_stmt, connect, exec, fetch (return codes, 0 when absent);
// exec_diag, fetch_diag (the native code of the first diagnostic record, or
// "none"); diag_records (how many records, 1 when absent: the first is
// 42000 "scripted failure", each further one HY000 with the next native
// code and "scripted failure N \r\n", a line end as some drivers add); count (the text a successful fetch
// delivers, 3 when absent, "null" for NULL); attr_state (setting a timeout
// attribute answers SQL_SUCCESS_WITH_INFO with one record of this SQLSTATE,
// as drivers that change the value do with 01S02); connect_state (a failed
// connect posts one record of this SQLSTATE); info (SQLGetInfo's return
// code, which on a failure leaves "junk" in the buffer, as a call that
// failed may leave what it had written; "unterminated": the whole buffer
// filled and no terminator, as a faulty driver writes a long name);
// connect_print (a file whose text
// the connect writes to standard output, as a driver or a trace on
// /dev/stdout does); connect_exit (the process ends there with this status,
// as a crashing driver ends it).
// Every call is appended to the file FAKEODBC_LOG, one line each; the
// password only by its length.
#include "driver.h"
#include "settings.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct FakeHandle {
    int type;
    int id;
};

// Room for every handle a test binary allocates when all its tests run in
// one process.
const int kHandles = 16;
FakeHandle handles[kHandles];
int handleCount = 0;
SQLPOINTER boundTarget = nullptr;
SQLSMALLINT boundType = 0;
SQLLEN* boundIndicator = nullptr;
SQLLEN boundLength = 0;
const char* connectTexts[3] = {nullptr, nullptr, nullptr};
bool diagPresent = false;
int diagNative = 0;
// The one record the last call posted, when it posted one of its own; as in
// ODBC, every call clears what the one before posted.
std::string postedState;

std::string Script(const char* name, const char* fallback)
{
    const char* script = std::getenv("FAKEODBC_SCRIPT");
    if (script == nullptr)
        return fallback;
    const std::string text = std::string(" ") + script + " ";
    const std::string word = std::string(" ") + name + "=";
    const size_t at = text.find(word);
    if (at == std::string::npos)
        return fallback;
    const size_t start = at + word.size();
    return text.substr(start, text.find(' ', start) - start);
}

int ScriptCode(const char* name, int fallback)
{
    return std::stoi(Script(name, std::to_string(fallback).c_str()));
}

bool AllZero(const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

void Log(const std::string& line)
{
    const char* path = std::getenv("FAKEODBC_LOG");
    if (path == nullptr)
        return;
    FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return;
    std::fprintf(file, "%s\n", line.c_str());
    // After the connect no plain secret may be left in the tool's records.
    if (connectTexts[0] != nullptr) {
        const bool wiped = AllZero(connectTexts[0], 24) && AllZero(connectTexts[1], 24)
            && AllZero(connectTexts[2], 24) && AllZero(&ConnectSettings, sizeof ConnectSettings)
            && AllZero(IniEntry.value, sizeof IniEntry.value);
        if (!wiped)
            std::fprintf(file, "SECRET-LEFT\n");
    }
    std::fclose(file);
}

std::string Name(SQLHANDLE handle)
{
    if (handle == nullptr)
        return "null";
    const FakeHandle* h = static_cast<const FakeHandle*>(handle);
    static const char prefix[] = "?EDS";
    return std::string(1, prefix[h->type]) + std::to_string(h->id);
}

std::string ReadText(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

SQLRETURN PostAttributeRecord()
{
    postedState = Script("attr_state", "");
    return postedState.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    static const char* names[] = {"", "alloc_env", "alloc_dbc", "alloc_stmt"};
    const int code = (type >= 1 && type <= 3) ? ScriptCode(names[type], 0) : -1;
    SQLHANDLE made = nullptr;
    if (code != SQL_ERROR && handleCount < kHandles) {
        handles[handleCount] = {type, handleCount + 1};
        made = &handles[handleCount++];
    }
    *output = made;
    Log("AllocHandle " + std::to_string(type) + " " + Name(input) + " -> " + Name(made) + " " + std::to_string(code));
    return static_cast<SQLRETURN>(code);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    Log("SetEnvAttr " + Name(env) + " " + std::to_string(attribute) + " "
        + std::to_string(reinterpret_cast<SQLLEN>(value)) + " " + std::to_string(length));
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    Log("SetConnectAttr " + Name(dbc) + " " + std::to_string(attribute) + " "
        + std::to_string(reinterpret_cast<SQLLEN>(value)));
    return PostAttributeRecord();
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    Log("SetStmtAttr " + Name(stmt) + " " + std::to_string(attribute) + " "
        + std::to_string(reinterpret_cast<SQLLEN>(value)));
    return PostAttributeRecord();
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength)
{
    Log("Connect " + Name(dbc) + " dsn=" + reinterpret_cast<char*>(dsn) + " user=" + reinterpret_cast<char*>(user)
        + " password=<" + std::to_string(std::strlen(reinterpret_cast<char*>(password))) + "> "
        + std::to_string(dsnLength) + " " + std::to_string(userLength) + " " + std::to_string(passwordLength));
    connectTexts[0] = reinterpret_cast<char*>(dsn);
    connectTexts[1] = reinterpret_cast<char*>(user);
    connectTexts[2] = reinterpret_cast<char*>(password);
    const std::string print = Script("connect_print", "");
    if (!print.empty()) {
        const std::string text = ReadText(print);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    if (!Script("connect_exit", "").empty())
        _exit(ScriptCode("connect_exit", 0));
    const int code = ScriptCode("connect", 0);
    postedState = code == SQL_ERROR ? Script("connect_state", "") : "";
    return static_cast<SQLRETURN>(code);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length)
{
    Log("ExecDirect " + Name(stmt) + " " + std::to_string(length) + " " + reinterpret_cast<char*>(text));
    postedState.clear();
    const int code = ScriptCode("exec", 0);
    if (code == SQL_ERROR) {
        const std::string diag = Script("exec_diag", "none");
        diagPresent = diag != "none";
        diagNative = diagPresent ? std::stoi(diag) : 0;
    }
    return static_cast<SQLRETURN>(code);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                             SQLLEN length, SQLLEN* indicator)
{
    Log("BindCol " + Name(stmt) + " " + std::to_string(column) + " " + std::to_string(type) + " "
        + std::to_string(length));
    boundTarget = target;
    boundType = type;
    boundIndicator = indicator;
    boundLength = length;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt)
{
    Log("Fetch " + Name(stmt));
    postedState.clear();
    const int code = ScriptCode("fetch", 0);
    if (code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO) {
        // The count as the bound C type takes it, as a driver converts it:
        // text as the script gives it, "null" for NULL.
        const std::string count = Script("count", "3");
        SQLLEN size = 0;
        if (count == "null") {
            size = SQL_NULL_DATA;
        } else if (boundType == SQL_C_CHAR && boundTarget != nullptr) {
            std::snprintf(static_cast<char*>(boundTarget), static_cast<size_t>(boundLength), "%s", count.c_str());
            size = static_cast<SQLLEN>(count.size());
        } else if (boundTarget != nullptr) {
            *static_cast<SQLINTEGER*>(boundTarget) = static_cast<SQLINTEGER>(std::stoll(count));
            size = sizeof(SQLINTEGER);
        }
        if (boundIndicator != nullptr)
            *boundIndicator = size;   // a full SQLLEN, as real drivers write it
    } else if (code == SQL_ERROR) {
        const std::string diag = Script("fetch_diag", "none");
        diagPresent = diag != "none";
        diagNative = diagPresent ? std::stoi(diag) : 0;
    }
    return static_cast<SQLRETURN>(code);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength,
                                SQLSMALLINT* textLength)
{
    Log("GetDiagRec " + std::to_string(type) + " " + Name(handle) + " " + std::to_string(number));
    if (!postedState.empty()) {
        if (number != 1)
            return SQL_NO_DATA;
        std::snprintf(reinterpret_cast<char*>(state), 6, "%s", postedState.c_str());
        *native = 0;
        const std::string text = "scripted " + postedState;
        std::snprintf(reinterpret_cast<char*>(message), static_cast<size_t>(bufferLength), "%s", text.c_str());
        if (textLength != nullptr)
            *textLength = static_cast<SQLSMALLINT>(text.size());
        return SQL_SUCCESS;
    }
    if (!diagPresent || number < 1 || number > ScriptCode("diag_records", 1))
        return SQL_NO_DATA;
    std::memcpy(state, number == 1 ? "42000" : "HY000", 6);
    *native = diagNative + number - 1;
    const std::string text = number == 1 ? "scripted failure" : "scripted failure " + std::to_string(number) + " \r\n";
    std::snprintf(reinterpret_cast<char*>(message), static_cast<size_t>(bufferLength), "%s", text.c_str());
    if (textLength != nullptr)
        *textLength = static_cast<SQLSMALLINT>(text.size());
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT* length)
{
    Log("GetInfo " + Name(dbc) + " " + std::to_string(type));
    if (Script("info", "0") == "unterminated") {
        std::memset(value, 'x', static_cast<size_t>(bufferLength));
        if (length != nullptr)
            *length = bufferLength;
        return SQL_SUCCESS_WITH_INFO;
    }
    const int code = ScriptCode("info", 0);
    if (code == SQL_ERROR)
        std::snprintf(static_cast<char*>(value), static_cast<size_t>(bufferLength), "junk");
    else
        std::snprintf(static_cast<char*>(value), static_cast<size_t>(bufferLength), "fake-%d", type);
    if (length != nullptr)
        *length = static_cast<SQLSMALLINT>(std::strlen(static_cast<char*>(value)));
    return static_cast<SQLRETURN>(code);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc)
{
    Log("Disconnect " + Name(dbc));
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    Log("FreeHandle " + std::to_string(type) + " " + Name(handle));
    return SQL_SUCCESS;
}

} // extern "C"
