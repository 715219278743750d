// A relative path made full against the working folder, as reports and the
// settings label name it: no links resolved, "." and repeated "/" dropped.
#include "full_path.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

TEST(FullPath, RelativePathsTakeTheWorkingFolder)
{
    char folder[PATH_MAX];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    const std::string here = folder;
    const struct {
        const char* why;
        std::string path;
        std::string full;
    } cases[] = {
        {"an absolute path stays", "/etc/quendorix/Quendorix.ini", "/etc/quendorix/Quendorix.ini"},
        {"a name in the working folder", "Quendorix.ini", here + "/Quendorix.ini"},
        {"a leading ./ says nothing", "./Quendorix.ini", here + "/Quendorix.ini"},
        {"nor do several", "././a/Quendorix.ini", here + "/a/Quendorix.ini"},
        {"../ stays: no link is resolved", "../Quendorix.ini", here + "/../Quendorix.ini"},
        {"./ and // inside say nothing", "a/.//b/./Quendorix.ini", here + "/a/b/Quendorix.ini"},
        {"nor in an absolute path", "//etc/./quendorix//Quendorix.ini", "/etc/quendorix/Quendorix.ini"},
        {"a last / or /. stays: it fails on a file", "/etc/Quendorix.ini/.", "/etc/Quendorix.ini/."},
        {"a name that starts with a dot is a name", "/etc/.q/..a/.ini", "/etc/.q/..a/.ini"},
        {"nothing stays nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(FullPath(c.path), c.full);
    }
}

TEST(FullPath, InTheRootFolderNoSecondSlash)
{
    char folder[PATH_MAX];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    const std::string full = FullPath("./Quendorix.ini");
    ASSERT_EQ(chdir(folder), 0);
    EXPECT_EQ(full, "/Quendorix.ini");
}
