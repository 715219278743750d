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

// Each finding's words, whole: callers show the line as it is.
TEST(DataSource, EachFindingInItsOwnWords)
{
    const std::string lookedFor = "data source \"qx\" looked for among the user data sources (/home/u/.odbc.ini) and "
                                  "the system data sources (/etc/odbc.ini): ";
    const std::string lookedFor64 =
        "data source \"qx\" looked for among the user data sources and the system data sources of this 64-bit build: ";
    const struct {
        const char* why;
        DataSourceLookup lookup;
        std::string text;
    } cases[] = {
        // Both files named; the user's definition wins; a library that is there gets no remark.
        {"in both", [] {
             DataSourceLookup l;
             l.inUser = l.inSystem = l.driverLibraryExists = true;
             l.driver = "PostgreSQL Unicode", l.driverLibrary = "/usr/lib/psqlodbcw.so";
             return l;
         }(), lookedFor + "found in both, the user's definition is used, driver \"PostgreSQL Unicode\", library "
                          "/usr/lib/psqlodbcw.so"},
        {"a user data source, its library missing", [] {
             DataSourceLookup l;
             l.inUser = true, l.driver = "D", l.driverLibrary = "/opt/d.so";
             return l;
         }(), lookedFor + "found only among the user data sources (services see only system data sources), driver "
                          "\"D\", library /opt/d.so (missing)"},
        {"a bare library name and the file loaded for it", [] {
             DataSourceLookup l;
             l.inSystem = l.driverLibraryBare = true, l.driver = "D", l.driverLibrary = "d.so";
             l.driverLibraryLoaded = "/usr/lib/odbc/d.so";
             return l;
         }(), lookedFor + "found among the system data sources, driver \"D\", library d.so (loaded from "
                          "/usr/lib/odbc/d.so)"},
        // A bare name says where the driver manager looks, whether or not a file of that name exists here.
        {"a bare library name not loaded", [] {
             DataSourceLookup l;
             l.inSystem = l.driverLibraryBare = l.driverLibraryExists = true, l.driver = "D", l.driverLibrary = "d.so";
             return l;
         }(), lookedFor + "found among the system data sources, driver \"D\", library d.so (a bare name, not loaded: "
                          "the driver manager looks for it in its own driver folder and the system's library path)"},
        {"a driver that odbcinst.ini does not define", [] {
             DataSourceLookup l;
             l.inSystem = true, l.driver = "D", l.driversFile = "/etc/odbcinst.ini";
             return l;
         }(), lookedFor + "found among the system data sources, driver \"D\", not defined in /etc/odbcinst.ini"},
        {"no driver named", [] {
             DataSourceLookup l;
             l.inSystem = true, l.driversFile = "/etc/odbcinst.ini";
             return l;
         }(), lookedFor + "found among the system data sources, no driver named"},
        {"not found, no more to say", [] { return DataSourceLookup{}; }(), lookedFor + "not found in either"},
        // The 64-bit view points at the 32-bit build, for the name and for the driver alike.
        {"not found here, a system data source of the other width, as a service", [] {
             DataSourceLookup l;
             l.registryView = "64-bit", l.inOtherView = l.serviceAccount = true, l.otherViewDriver = "D32";
             return l;
         }(), lookedFor64 + "not found in either; the data source qx is a system data source for 32-bit programs "
                            "(driver \"D32\"); use the 32-bit build, or define it in the 64-bit ODBC Data Source "
                            "Administrator; this program runs as SYSTEM or a service account: user data sources "
                            "belong to the account that made them, and services see only system data sources"},
        {"the driver installed for the other width only", [] {
             DataSourceLookup l;
             l.inSystem = true, l.driver = "D", l.registryView = "64-bit", l.driverOnlyInOtherView = true;
             return l;
         }(), lookedFor64 + "found among the system data sources, driver \"D\"; the driver \"D\" is installed for "
                            "32-bit programs only; use the 32-bit build, or install its 64-bit version and define "
                            "the data source in the 64-bit ODBC Data Source Administrator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DataSourceLookup lookup = c.lookup;
        lookup.name = "qx";
        // unixODBC names its files; the Windows cases (a registry view) have none.
        if (lookup.registryView.empty())
            lookup.userFile = "/home/u/.odbc.ini", lookup.systemFile = "/etc/odbc.ini";
        EXPECT_EQ(DescribeDataSource(lookup), c.text);
    }
}
