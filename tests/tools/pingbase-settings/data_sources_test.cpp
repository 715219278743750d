// pingbase-settings data-sources against unixODBC's own configuration: the
// test's odbc.ini and odbcinst.ini files, named by ODBCINI and ODBCSYSINI.
#include "process.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct DataSourcesCase {
    const char* why;
    std::string userIni;      // "": no user odbc.ini
    std::string systemIni;    // "": no system odbc.ini
    std::vector<std::string> args;
    int status;
    std::string shown;        // what follows the Build and Account lines, whole
};

// The driver files: one there, one missing; the drivers' file names the
// first by its section.
const char* const kDriversIni = "[QX]\nDriver=@/qx.so\n";
const char* const kUserIni = "[qx_prod]\nDriver=QX\nServername=db1\nPort=5432\nDatabase=qx\nPassword=Hunter2Secret\n"
                             "PWD=Hunter2Secret\n";
const char* const kSystemIni = "[qx_prods]\nDriver=@/absent.so\nPassword=Hunter2Secret\n[qx_test]\nDriver=QX\n";

const std::string kUserFound = "data source \"qx_prod\" looked for among the user data sources (@/user.ini) and the "
                               "system data sources (@/odbc.ini): ";
const std::string kNotFound = "User data sources are the account's own: a check run as another account (a service, an "
                              "agent) sees that account's and not these.\n";

const DataSourcesCase kCases[] = {
    {"every data source of both scopes, each with its driver and whether its library is there", kUserIni, kSystemIni,
     {}, 0,
     "User data sources (@/user.ini):\n"
     "  qx_prod: driver \"QX\", library @/qx.so\n"
     "System data sources (@/odbc.ini):\n"
     "  qx_prods: driver \"@/absent.so\", library @/absent.so (missing)\n"
     "  qx_test: driver \"QX\", library @/qx.so\n"
     "Drivers: @/odbcinst.ini\n"},
    {"no data sources at all, and no file made for the ones that are missing", "", "", {}, 0,
     "User data sources (@/user.ini):\n  none\nSystem data sources (@/odbc.ini):\n  none\nDrivers: @/odbcinst.ini\n"},
    {"found in the user scope: where it points, never its password", kUserIni, "", {"qx_prod"}, 0,
     kUserFound + "found only among the user data sources (services see only system data sources), driver \"QX\", "
                  "library @/qx.so\nPoints at: Servername=db1, Port=5432, Database=qx\n"},
    {"found in the system scope, with a driver whose library is missing", "", kSystemIni, {"qx_prods"}, 0,
     "data source \"qx_prods\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): found among the system data sources, driver \"@/absent.so\", library @/absent.so (missing)\n"},
    {"found in both: the user's definition is the one used", kUserIni, "[qx_prod]\nDriver=@/absent.so\n", {"qx_prod"},
     0, kUserFound + "found in both, the user's definition is used, driver \"QX\", library @/qx.so\n"
                     "Points at: Servername=db1, Port=5432, Database=qx\n"},
    {"another case is the same name: the driver manager ignores case", kUserIni, "", {"QX_Prod"}, 0,
     "data source \"QX_Prod\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): found only among the user data sources (services see only system data sources), driver \"QX\", "
     "library @/qx.so\nPoints at: Servername=db1, Port=5432, Database=qx\n"},
    {"every ASCII letter is the same in either case, the first and the last too", "[Aqx_Z]\nDriver=QX\n", "",
     {"aQX_z"}, 0,
     "data source \"aQX_z\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): found only among the user data sources (services see only system data sources), driver \"QX\", "
     "library @/qx.so\n"},
    // { sits just after z, as [ after Z: not a letter, not folded.
    {"only letters are the same in either case, not the characters beside them", "[qx{a]\nDriver=QX\n", "",
     {"qx[a"}, 1,
     "data source \"qx[a\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): not found in either\n"
     "Nearest names (within 1 edit): is the name in the settings file mistyped?\n"
     "  qx{a: user data source, 1 edit away, driver \"QX\", library @/qx.so\n" + kNotFound},
    {"many names near: only the five nearest, in the file's order",
     "[qx_a1]\nDriver=QX\n[qx_a2]\nDriver=QX\n[qx_a3]\nDriver=QX\n[qx_a4]\nDriver=QX\n[qx_a5]\nDriver=QX\n"
     "[qx_a6]\nDriver=QX\n", "", {"qx_ab"}, 1,
     "data source \"qx_ab\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): not found in either\n"
     "Nearest names (within 2 edits): is the name in the settings file mistyped?\n"
     "  qx_a1: user data source, 1 edit away, driver \"QX\", library @/qx.so\n"
     "  qx_a2: user data source, 1 edit away, driver \"QX\", library @/qx.so\n"
     "  qx_a3: user data source, 1 edit away, driver \"QX\", library @/qx.so\n"
     "  qx_a4: user data source, 1 edit away, driver \"QX\", library @/qx.so\n"
     "  qx_a5: user data source, 1 edit away, driver \"QX\", library @/qx.so\n" + kNotFound},
    {"a typo with one name near it: two letters swapped are one edit", kUserIni, "[qx_test]\nDriver=QX\n", {"qx_rpod"},
     1,
     "data source \"qx_rpod\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): not found in either\n"
     "Nearest names (within 2 edits): is the name in the settings file mistyped?\n"
     "  qx_prod: user data source, 1 edit away, driver \"QX\", library @/qx.so\n" + kNotFound},
    {"a typo with two names near it, the nearest first", kUserIni, kSystemIni, {"qx_prd"}, 1,
     "data source \"qx_prd\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): not found in either\n"
     "Nearest names (within 2 edits): is the name in the settings file mistyped?\n"
     "  qx_prod: user data source, 1 edit away, driver \"QX\", library @/qx.so\n"
     "  qx_prods: system data source, 2 edits away, driver \"@/absent.so\", library @/absent.so (missing)\n" + kNotFound},
    // qxdz: one letter of a swap matches, which is no swap.
    {"a short name is offered only names one edit away", "[qxab]\nDriver=QX\n[qxa]\nDriver=QX\n[qxdz]\nDriver=QX\n", "",
     {"qxcd"}, 1,
     "data source \"qxcd\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): not found in either\n"
     "No name within 1 edit of \"qxcd\" among the 3 data sources this build sees.\n" + kNotFound},
    {"no name near", kUserIni, kSystemIni, {"warehouse"}, 1,
     "data source \"warehouse\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): not found in either\n"
     "No name within 2 edits of \"warehouse\" among the 3 data sources this build sees.\n" + kNotFound},
    {"no data sources at all", "", "", {"qx_prod"}, 1,
     kUserFound + "not found in either\nThis build sees no data sources at all.\n" + kNotFound},
    {"a name and a definition with characters that move or hide text are spelled out",
     "[qx\xE2\x80\xAE" "dorp]\nDriver=Q\x1b[2JX\n", "", {"qx\x1b[2J\n"}, 1,
     "data source \"qx\\x1B[2J\\n\" looked for among the user data sources (@/user.ini) and the system data sources "
     "(@/odbc.ini): not found in either\n"
     "No name within 2 edits of \"qx\\x1B[2J\\n\" among the 1 data sources this build sees.\n" + kNotFound},
    {"a definition's hostile characters in the list", "[qx\xE2\x80\xAE" "dorp]\nDriver=Q\x1b[2JX\n", "", {}, 0,
     "User data sources (@/user.ini):\n  qx\\u202Edorp: driver \"Q\\x1B[2JX\", not defined in @/odbcinst.ini\n"
     "System data sources (@/odbc.ini):\n  none\nDrivers: @/odbcinst.ini\n"},
    {"an empty name is a usage error", kUserIni, "", {""}, 2, ""},
};

std::string WithFolder(std::string text, const std::string& folder)
{
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

// What follows the first two lines (the build and the account).
std::string AfterHeader(const std::string& out)
{
    size_t at = out.find('\n');
    at = at == std::string::npos ? at : out.find('\n', at + 1);
    return at == std::string::npos ? out : out.substr(at + 1);
}

} // namespace

TEST(DataSources, ListsAndFindsWhatUnixOdbcDefines)
{
    for (const DataSourcesCase& c : kCases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        dir.Write("qx.so", "");
        dir.Write("odbcinst.ini", WithFolder(kDriversIni, dir.path));
        if (!c.userIni.empty())
            dir.Write("user.ini", WithFolder(c.userIni, dir.path));
        if (!c.systemIni.empty())
            dir.Write("odbc.ini", WithFolder(c.systemIni, dir.path));
        const std::set<std::string> files = FolderNames(dir.path);
        std::vector<std::string> argv{PINGBASE_SETTINGS_EXE, "data-sources"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r =
            RunProcess(argv, {{"ODBCINI", dir.path + "/user.ini"}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "pingbase-settings: data-sources: the data source name is empty\n");
            continue;
        }
        EXPECT_EQ(r.out.rfind("Build: pingbase-settings ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\nAccount: "), std::string::npos) << r.out;
        EXPECT_EQ(AfterHeader(r.out), WithFolder(c.shown, dir.path));
        EXPECT_EQ(r.out.find("Hunter2Secret"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(FolderNames(dir.path), files);
    }
}
