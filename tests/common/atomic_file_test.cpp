// Files written whole or not at all, and standard output that cannot fail
// silently.
#include "atomic_file.h"
#include "checked_output.h"

#include "process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool WriteWhole(AtomicFile& file, const std::string& path, AtomicFile::Existing existing, const std::string& text,
                unsigned mode = 0600)
{
    if (!file.Open(path, existing, mode))
        return false;
    std::fputs(text.c_str(), file.Stream());
    return file.Commit();
}

} // namespace

TEST(AtomicFile, NewFileAppearsWholeWithItsModeAndNothingBeside)
{
    TempDir dir;
    const std::string path = dir.path + "/Quendorix.ini";
    const mode_t saved = umask(022);
    AtomicFile file;
    EXPECT_TRUE(WriteWhole(file, path, AtomicFile::REFUSE_EXISTING, "text\n"));
    AtomicFile report;
    EXPECT_TRUE(WriteWhole(report, dir.path + "/report.prom", AtomicFile::REPLACE_EXISTING, "up 1\n", 0644));
    umask(saved);
    EXPECT_EQ(ReadFileText(path), "text\n");
    EXPECT_EQ(FileMode(path), 0600u);
    EXPECT_EQ(FileMode(dir.path + "/report.prom"), 0644u);
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini", "report.prom"}));
}

TEST(AtomicFile, RefusalsLeaveTheTargetAsItWas)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", "old\n", 0640);
    mkdir((dir.path + "/folder").c_str(), 0700);
    const struct {
        const char* why;
        std::string path;
        AtomicFile::Existing existing;
    } cases[] = {
        {"an existing file without leave to replace it", path, AtomicFile::REFUSE_EXISTING},
        {"a folder is not a file to replace", dir.path + "/folder", AtomicFile::REPLACE_EXISTING},
        {"a folder that does not exist", dir.path + "/none/x.ini", AtomicFile::REPLACE_EXISTING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        AtomicFile file;
        EXPECT_FALSE(file.Open(c.path, c.existing, 0600));
        EXPECT_FALSE(file.Error().empty());
    }
    EXPECT_EQ(ReadFileText(path), "old\n");
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini", "folder"}));
}

TEST(AtomicFile, ReplacingKeepsTheModeAndFollowsALink)
{
    TempDir dir;
    const std::string real = dir.Write("real.ini", "old\n", 0640);
    const std::string link = dir.path + "/Quendorix.ini";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    AtomicFile file;
    EXPECT_TRUE(WriteWhole(file, link, AtomicFile::REPLACE_EXISTING, "new\n"));
    EXPECT_EQ(ReadFileText(real), "new\n");
    EXPECT_EQ(FileMode(real), 0640u);
    struct stat info {};
    lstat(link.c_str(), &info);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"real.ini", "Quendorix.ini"}));
}

TEST(AtomicFile, AnAbandonedFileLeavesNothing)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", "old\n");
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(path, AtomicFile::REPLACE_EXISTING, 0600));
        std::fputs("half", file.Stream());
        EXPECT_EQ(FolderNames(dir.path).size(), 2u);   // the temporary file beside it
    }
    EXPECT_EQ(ReadFileText(path), "old\n");
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini"}));
}

TEST(AtomicFile, ATargetThatAppearedMeanwhileIsNotReplaced)
{
    TempDir dir;
    const std::string path = dir.path + "/Quendorix.ini";
    AtomicFile file;
    ASSERT_TRUE(file.Open(path, AtomicFile::REFUSE_EXISTING, 0600));
    dir.Write("Quendorix.ini", "theirs\n");
    std::fputs("ours\n", file.Stream());
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(ReadFileText(path), "theirs\n");
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini"}));
}

TEST(AtomicFile, ASignalRemovesTheTemporaryFileAndEndsTheProgramAsItWould)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", "old\n");
    for (int signalNumber : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AtomicFile file;
            if (file.Open(path, AtomicFile::REPLACE_EXISTING, 0600)) {
                std::fputs("half", file.Stream());
                std::fflush(file.Stream());
                raise(signalNumber);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber;
        EXPECT_EQ(ReadFileText(path), "old\n");
        EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini"}));
    }
}

TEST(AtomicFile, OneObjectReopenedWithAShorterPathWritesThere)
{
    TempDir dir;
    AtomicFile file;
    EXPECT_TRUE(WriteWhole(file, dir.path + "/a-rather-longer-name.ini", AtomicFile::REPLACE_EXISTING, "first\n"));
    // Nothing of the longer name may remain in the shorter one's temporary name.
    EXPECT_TRUE(WriteWhole(file, dir.path + "/b.ini", AtomicFile::REPLACE_EXISTING, "second\n")) << file.Error();
    EXPECT_EQ(ReadFileText(dir.path + "/b.ini"), "second\n");
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"a-rather-longer-name.ini", "b.ini"}));
}

TEST(AtomicFile, ACommittedFileLeavesTheNextFilesSignalCleanupInPlace)
{
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto first = std::make_unique<AtomicFile>();
        if (!WriteWhole(*first, dir.path + "/first.ini", AtomicFile::REPLACE_EXISTING, "first\n"))
            _exit(1);
        AtomicFile second;
        if (!second.Open(dir.path + "/second.ini", AtomicFile::REPLACE_EXISTING, 0600))
            _exit(2);
        first.reset();
        raise(SIGTERM);
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"first.ini"}));
}

TEST(AtomicFile, AWriteThatFailsLeavesTheTargetAsItWas)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", "old\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit makes the write fail as a full disk would.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit small = {4, 4};
        setrlimit(RLIMIT_FSIZE, &small);
        AtomicFile file;
        if (!file.Open(path, AtomicFile::REPLACE_EXISTING, 0600))
            _exit(1);
        std::fputs(std::string(4096, 'x').c_str(), file.Stream());
        if (file.Commit())
            _exit(2);
        _exit(file.Error().rfind("cannot write " + path, 0) == 0 ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFileText(path), "old\n");
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini"}));
}

TEST(CheckedOutput, AFailedWriteIsNotSuccess)
{
    const struct {
        const char* why;
        const char* target;
        int status;
    } cases[] = {
        {"a full disk", "/dev/full", 2},
        {"a writable target keeps the status", "/dev/null", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = open(c.target, O_WRONLY);
            dup2(fd, STDOUT_FILENO);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            std::printf("some output\n");
            _exit(FinishStandardOutput("test", 0, 2));
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
}
