// Where the driver manager's configuration says a data source is defined.
#include "data_source.h"

#include "process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The configuration library creates, empty, a file it is asked about that
// does not exist; the lookup that explains a failure must leave none behind
// (as root the system's odbc.ini is /etc/odbc.ini).
TEST(DataSource, TheLookupNamesMissingFilesWithoutCreatingThem)
{
    const struct {
        const char* why;
        const char* userText;   // nullptr: no user file
        bool found;
        const char* driver;
    } cases[] = {
        {"no file at all", nullptr, false, ""},
        {"a user data source whose driver is named in no odbcinst.ini", "[probe_dsn]\nDriver=NamedDriver\n", true,
         "NamedDriver"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string userFile = dir.path + "/user.ini";
        std::set<std::string> before;
        if (c.userText != nullptr) {
            dir.Write("user.ini", c.userText);
            before.insert("user.ini");
        }
        // In a child: the configuration library keeps what it read for the process.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("ODBCINI", userFile.c_str(), 1);
            setenv("ODBCSYSINI", dir.path.c_str(), 1);
            const DataSourceLookup l = LookUpDataSource("probe_dsn");
            const bool named = l.userFile == userFile && l.systemFile == dir.path + "/odbc.ini"
                               && l.driversFile == dir.path + "/odbcinst.ini";
            const bool asExpected = l.inUser == c.found && !l.inSystem && l.driver == c.driver && l.driverLibrary.empty();
            _exit(named && asExpected ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(FolderNames(dir.path), before);
    }
}

// Without the configuration library nothing can be said of where the name is
// defined, and the explanation says why rather than "not found".
TEST(DataSource, AConfigurationLibraryThatCannotBeLoadedIsNamed)
{
    DataSourceLookup lookup;
    lookup.name = "probe_dsn";
    lookup.unavailable = "libodbcinst.so.2: cannot open shared object file: No such file or directory";
    EXPECT_EQ(DescribeDataSource(lookup),
              "data source \"probe_dsn\": where it is defined cannot be looked up, the driver manager's configuration "
              "library cannot be loaded (libodbcinst.so.2: cannot open shared object file: No such file or directory)");
}

// The other width's advice is for a failure: after a connect that succeeded
// the line says where the name was found and no more.
TEST(DataSource, NoAdviceAfterAConnectThatSucceeded)
{
    DataSourceLookup lookup;
    lookup.name = "Quendorix";
    lookup.inSystem = true;
    lookup.driver = "Quendorix Driver";
    lookup.registryView = "32-bit";
    lookup.driverOnlyInOtherView = true;
    const std::string failed = DescribeDataSource(lookup);
    EXPECT_NE(failed.find("; the driver \"Quendorix Driver\" is installed for 64-bit programs only; use the 64-bit build"),
              std::string::npos)
        << failed;
    EXPECT_EQ(DescribeDataSource(lookup, true), "data source \"Quendorix\" looked for among the user data sources and the "
                                          "system data sources of this 32-bit build: found among the system data "
                                          "sources, driver \"Quendorix Driver\"");
}
