// The classes of SQLSTATEs that explain --connect shows beside each record.
#include "diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ClassCase {
    const char* why;
    const char* state;
    std::string name;
};

const ClassCase kClasses[] = {
    {"the data source is not in odbc.ini", "IM002", "data source not found"},
    {"the driver's library cannot be loaded", "IM003", "driver not loadable"},
    {"the driver's setup cannot be loaded", "IM014", "driver not loadable"},
    {"the server cannot be reached", "08001", "network or timeout"},
    {"the link broke", "08S01", "network or timeout"},
    {"a timeout", "HYT00", "network or timeout"},
    {"a connection timeout", "HYT01", "network or timeout"},
    {"a wrong user or password", "28000", "authentication"},
    {"PostgreSQL's wrong password", "28P01", "authentication"},
    {"the table is missing", "42S02", "table missing"},
    {"PostgreSQL's missing table", "42P01", "table missing"},
    {"no read right", "42501", "no permission"},
    {"MariaDB's missing right", "42000", "no permission"},
    {"any other state", "HY000", "other"},
    {"a state that only begins like a known one", "08", "other"},
    {"the same letters in another case", "im002", "other"},
    {"no state at all", "", "other"},
};

} // namespace

TEST(DiagnosticClass, Cases)
{
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DiagnosticClass(c.state), c.name);
    }
}
