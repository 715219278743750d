// The diagnostic records collected for the tools, with the scripted
// stand-in in place of the driver manager.
#include "database.h"

#include <gtest/gtest.h>
#include <sql.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ListIsAllZero()
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&DiagList);
    return std::all_of(bytes, bytes + sizeof DiagList, [](unsigned char b) { return b == 0; });
}

} // namespace

// Switched on for the next step, the list holds nothing of the step before,
// not a byte, however many records that step had (more than the list holds
// included).
TEST(DiagnosticsList, EachStepStartsFromAnEmptyList)
{
    SetCountMessages(0);
    // One connection for all the counts: the stand-in has a handful of handles.
    setenv("FAKEODBC_SCRIPT", "exec=-1 exec_diag=7", 1);
    ASSERT_EQ(SQLOpenConnection("user", "password", "dsn"), 0);
    const int most = DIAG_LIST_MAX;
    for (int records : {1, 3, most - 1, most, most + 4}) {
        SCOPED_TRACE(records);
        const std::string script = "exec=-1 exec_diag=7 diag_records=" + std::to_string(records);
        setenv("FAKEODBC_SCRIPT", script.c_str(), 1);
        SetDiagnosticsCollection(1);
        int64_t count = 0;
        EXPECT_EQ(SQLCountQxs112Mnd(&count), 7);
        EXPECT_EQ(DiagList.count, std::min(records, most));
        SetDiagnosticsCollection(1);
        EXPECT_TRUE(ListIsAllZero());
    }
    SQLReleaseHandles();
    SetDiagnosticsCollection(0);
    EXPECT_TRUE(ListIsAllZero());
    unsetenv("FAKEODBC_SCRIPT");
    SetCountMessages(1);
}

// The first record of a step as the driver manager answers it, and its
// code: SQL_NO_DATA with an empty record when the step posted none, so that
// a caller tells no record from one whose native code is 0.
TEST(DiagnosticsRecord, ReadDiagFillsTheFirstRecordAndReturnsTheDriverManagersCode)
{
    SQLHANDLE environment = SQL_NULL_HANDLE;
    SQLHANDLE connection = SQL_NULL_HANDLE;
    SQLHANDLE statement = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    const struct {
        const char* script;
        int32_t code;
        const char* state;
        const char* message;
        int32_t native;
    } cases[] = {
        {"exec=-1 exec_diag=7", SQL_SUCCESS, "42000", "scripted failure", 7},
        {"exec=-1 exec_diag=0", SQL_SUCCESS, "42000", "scripted failure", 0},
        {"exec=-1", SQL_NO_DATA, "", "", 0},
    };
    char text[] = "SELECT 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        setenv("FAKEODBC_SCRIPT", c.script, 1);
        EXPECT_EQ(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text), SQL_NTS), SQL_ERROR);
        DiagRecordType record;
        std::memset(&record, 'x', sizeof record);
        EXPECT_EQ(SQLReadDiag(SQL_HANDLE_STMT, statement, &record), c.code);
        EXPECT_STREQ(record.sqlState, c.state);
        EXPECT_STREQ(record.messageText, c.message);
        EXPECT_EQ(record.nativeError, c.native);
    }
    unsetenv("FAKEODBC_SCRIPT");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
}
