// One version everywhere a user reads it: -V (tested with the program),
// the package (from the same project version) and the man pages' footers.
#include "process.h"
#include "version.h"

#include <gtest/gtest.h>

TEST(ProbeVersion, TheManPagesSayThePackagesVersion)
{
    for (const char* page : {"pingbase.1", "pingbase-settings.1", "pingbase-probe.1"}) {
        SCOPED_TRACE(page);
        const std::string text = ReadFileText(std::string(PINGBASE_DOCS_DIR) + "/" + page);
        const std::string heading = text.substr(0, text.find('\n'));
        EXPECT_NE(heading.find("\"pingbase " PINGBASE_VERSION "\""), std::string::npos) << heading;
    }
}
