// The diagnostic records collected for the tools, with the scripted
// stand-in in place of the driver manager.
#include "database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
