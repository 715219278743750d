// The command line of the built executable, byte for byte.
#include "process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kBanner =
    "\n"
    "*******************************************************\n"
    "** Hersteller  : pingbase-Entwickler                 **\n"
    "** Projekt     : QUENDORIX                           **\n"
    "** Tool        : PINGBASE                            **\n"
    "** Beschreibung: Prueft den Connect auf die in der   **\n"
    "**            QUENDORIX.INI hinterlegten Datenbank   **\n"
    "*******************************************************\n"
    "\n";

const std::string kUsage =
    "Befehlsformat: \n"
    "PINGBASE  Eingangsdatei [Debug]\n"
    " \n"
    "Beispiel:\n"
    "PINGBASE.EXE Quendorix.ini   bzw.\n"
    "PINGBASE.EXE Quendorix.ini /D \n"
    "\n";

const std::string kMissing = "ERROR: QUENDORIX.INI existiert nicht";
// An existing file without entries: every value empty, so the connect fails.
const std::string kNoConnect = "Connect Error: -1";

struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string out;
    int status;
};

const Case kCases[] = {
    {"no argument: banner and usage", {}, kBanner + kUsage, 99},
    {"missing file: the message names QUENDORIX.INI, no line feed", {"absent.ini"}, kMissing, 97},
    {"the message never names the path given", {"sub/other.cfg"}, kMissing, 97},
    {"/D prints the banner before the missing-file message", {"absent.ini", "/D"}, kBanner + kMissing, 97},
    {"/d is not the switch", {"absent.ini", "/d"}, kMissing, 97},
    {"-D is not the switch", {"absent.ini", "-D"}, kMissing, 97},
    {"/D with more letters is not the switch", {"absent.ini", "/DD"}, kMissing, 97},
    {"/D first is taken as the path", {"/D", "Quendorix.ini"}, kMissing, 97},
    {"/D third counts for nothing", {"absent.ini", "x", "/D"}, kMissing, 97},
    {"further arguments change nothing", {"absent.ini", "/D", "a", "b"}, kBanner + kMissing, 97},
    {"an existing file goes on to the check", {"Quendorix.ini"}, kNoConnect, 99},
    {"the banner comes first also on the check's path", {"Quendorix.ini", "/D"}, kBanner + kNoConnect, 99},
    {"a directory is not a settings file", {"folder"}, kMissing, 97},
};

} // namespace

TEST(CommandLine, Cases)
{
    TempDir dir;
    dir.Write("Quendorix.ini", "");
    dir.Write("odbc.ini", "");
    dir.Write("odbcinst.ini", "");
    ASSERT_EQ(system(("mkdir " + dir.path + "/folder").c_str()), 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> argv{PINGBASE_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProcess(argv, {{"ODBCINI", dir.path + "/odbc.ini"}, {"ODBCSYSINI", dir.path}},
                                           "", dir.path);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(CommandLine, BannerLinesKeepTheirFrame)
{
    size_t start = 1;
    for (int line = 0; line < 7; ++line) {
        const size_t end = kBanner.find('\n', start);
        EXPECT_EQ(end - start, 55u) << kBanner.substr(start, end - start);
        start = end + 1;
    }
}
