// The check's reading of the connection settings, called directly.
#include "driver.h"
#include "process.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <string>

// SQLSERVER names the data source, NET8 only when SQLSERVER gave nothing;
// the return says whether NET8 was asked, for tools that explain it.
TEST(ConnectSettings, ReadSaysWhenNet8WasConsulted)
{
    const std::string rest = Entry("LOGIN", "scott") + Entry("PASS", "tiger");
    const struct {
        const char* why;
        std::string settings;
        const char* dataSource;
        int consultedNet8;
    } cases[] = {
        {"SQLSERVER and NET8: SQLSERVER", Entry("SQLSERVER", "first") + Entry("NET8", "second") + rest, "first", 0},
        {"SQLSERVER alone", Entry("SQLSERVER", "first") + rest, "first", 0},
        {"NET8 alone", Entry("NET8", "second") + rest, "second", 1},
        {"an empty SQLSERVER: NET8", Entry("SQLSERVER", "") + Entry("NET8", "second") + rest, "second", 1},
        {"neither", rest, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string path = dir.Write("Quendorix.ini", c.settings);
        EXPECT_EQ(ReadConnectSettings(path.c_str()), c.consultedNet8);
        EXPECT_STREQ(ConnectSettings.dataSource, c.dataSource);
        EXPECT_STREQ(ConnectSettings.login, "scott");
        EXPECT_STREQ(ConnectSettings.password, "tiger");
    }
}
