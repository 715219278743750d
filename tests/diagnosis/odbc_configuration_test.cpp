// A configuration library that cannot be loaded: this test program is built
// with the library's name replaced by one that no system has, so the loader
// fails as it would where unixODBC's libodbcinst is missing.
#include "data_source.h"
#include "odbc_configuration.h"

#include <gtest/gtest.h>

#include <string>

TEST(OdbcConfiguration, ALibraryThatCannotBeLoadedIsNoneAndSaysWhy)
{
    // Twice: the answer of the first attempt stands for the process.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string why;
        EXPECT_EQ(LoadOdbcConfiguration(&why), nullptr);
        EXPECT_NE(why.find(PINGBASE_ODBCINST_SONAME), std::string::npos) << why;
    }
    EXPECT_EQ(LoadOdbcConfiguration(nullptr), nullptr);
}

TEST(OdbcConfiguration, TheLookupSaysTheLibraryIsMissingInsteadOfNotFound)
{
    const DataSourceLookup lookup = LookUpDataSource("probe_dsn");
    EXPECT_FALSE(lookup.inUser);
    EXPECT_FALSE(lookup.inSystem);
    EXPECT_TRUE(lookup.userFile.empty());
    EXPECT_NE(lookup.unavailable.find(PINGBASE_ODBCINST_SONAME), std::string::npos) << lookup.unavailable;
    const std::string text = DescribeDataSource(lookup);
    EXPECT_EQ(text.rfind("data source \"probe_dsn\": where it is defined cannot be looked up, the driver manager's "
                         "configuration library cannot be loaded (", 0), 0u)
        << text;
}
