// Files written whole or not at all, and standard output that cannot fail
// silently.
#include "atomic_file.h"
#include "checked_output.h"

#include "process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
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
                unsigned mode = 0600, AtomicFile::Links links = AtomicFile::FOLLOW_TRUSTED_LINKS)
{
    if (!file.Open(path, existing, mode, links))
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
    // Beside the four of a terminal, those of timeout -s, of a CPU limit
    // and of a stray kill; a real-time signal ends the process too.
    for (int signalNumber : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                             SIGRTMIN, SIGRTMAX}) {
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

TEST(AtomicFile, ALinkIsFollowedOnlyWhereNoOtherUserCouldHavePlantedIt)
{
    const struct {
        const char* why;
        AtomicFile::Links links;
        unsigned folderMode;
        bool otherUsersLink;   // the link belongs to another user (chown as root)
        const char* refusal;   // nullptr: written
        bool throughTheLink;   // the file the link names is written
    } cases[] = {
        {"our own link in our own folder is followed", AtomicFile::FOLLOW_TRUSTED_LINKS, 0700, false, nullptr, true},
        {"a folder others may write", AtomicFile::FOLLOW_TRUSTED_LINKS, 0777, false,
         "is a symbolic link in a folder that others may write: not followed", false},
        {"a folder its group may write", AtomicFile::FOLLOW_TRUSTED_LINKS, 0770, false,
         "is a symbolic link in a folder that others may write: not followed", false},
        {"another user's link", AtomicFile::FOLLOW_TRUSTED_LINKS, 0700, true,
         "is a symbolic link of another user: not followed", false},
        {"replaced, never followed, in our own folder", AtomicFile::REPLACE_LINKS, 0700, false, nullptr, false},
        {"replaced, never followed, in a folder others may write", AtomicFile::REPLACE_LINKS, 01777, true, nullptr,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.otherUsersLink && geteuid() != 0)
            continue;   // only root can give a link to another user
        TempDir outside;
        const std::string important = outside.Write("important.conf", "keep\n", 0644);
        TempDir dir;
        const std::string link = dir.path + "/pingbase.prom";
        ASSERT_EQ(symlink(important.c_str(), link.c_str()), 0);
        if (c.otherUsersLink) {
            ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(dir.path.c_str(), c.folderMode), 0);
        AtomicFile file;
        const bool written = WriteWhole(file, link, AtomicFile::REPLACE_EXISTING, "report\n", 0644, c.links);
        EXPECT_EQ(written, c.refusal == nullptr) << file.Error();
        if (c.refusal != nullptr) {
            EXPECT_EQ(file.Error(), link + " " + c.refusal);
        }
        EXPECT_EQ(ReadFileText(important), c.throughTheLink ? "report\n" : "keep\n");
        struct stat info {};
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), c.refusal != nullptr || c.throughTheLink);
        if (c.refusal == nullptr && !c.throughTheLink) {
            EXPECT_EQ(ReadFileText(link), "report\n");
            EXPECT_EQ(FileMode(link), 0644u & ~static_cast<unsigned>(umask(022)));
            umask(022);
        }
        EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"pingbase.prom"}));
        chmod(dir.path.c_str(), 0700);
    }
}

TEST(AtomicFile, AStaleTemporaryFileOfTheSameTargetIsRemovedAndNothingElse)
{
    TempDir dir;
    const std::string target = dir.path + "/pingbase.prom";
    const std::string elsewhere = dir.Write("elsewhere", "keep");
    enum Kind { OURS, ANOTHER_USERS, LINK, FIFO };
    const struct {
        const char* name;
        bool old;
        bool removed;
        Kind kind;
    } files[] = {
        {".pingbase.prom.tmp-Ab12Cd", true, true, OURS},     // what a killed run left
        {".pingbase.prom.tmp-Ef34Gh", false, false, OURS},   // may be another run's, still writing
        {".other.prom.tmp-Ab12Cd", true, false, OURS},       // another target's
        {".pingbase.prom.tmp-Ab12", true, false, OURS},      // not a name this code makes
        {".pingbase.prom.tmp-Ab12Cdx", true, false, OURS},
        {"pingbase.prom.tmp-Ab12Cd", true, false, OURS},
        {"notes.txt", true, false, OURS},
        {".pingbase.prom.tmp-Ij56Kl", true, false, ANOTHER_USERS},   // not ours to remove
        {".pingbase.prom.tmp-Mn78Op", true, false, LINK},            // never followed, never removed
        {".pingbase.prom.tmp-Qr90St", true, false, FIFO},            // not a file this code makes
    };
    // Only root can give a file to another user.
    const auto made = [](Kind kind) { return kind != ANOTHER_USERS || geteuid() == 0; };
    for (const auto& f : files) {
        if (!made(f.kind))
            continue;
        const std::string path = dir.path + "/" + f.name;
        if (f.kind == LINK) {
            ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
        } else if (f.kind == FIFO) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            dir.Write(f.name, "x");
        }
        if (f.kind == ANOTHER_USERS) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        if (f.old) {
            ASSERT_TRUE(MakeTwoHoursOld(path));
        }
    }
    AtomicFile file;
    ASSERT_TRUE(WriteWhole(file, target, AtomicFile::REPLACE_EXISTING, "report\n", 0644));
    std::set<std::string> expected = {"pingbase.prom", "elsewhere"};
    for (const auto& f : files)
        if (!f.removed && made(f.kind))
            expected.insert(f.name);
    EXPECT_EQ(FolderNames(dir.path), expected);
    EXPECT_EQ(ReadFileText(elsewhere), "keep");
}

TEST(AtomicFile, TheTemporaryNameNeverEndsInTheTargetsSuffix)
{
    TempDir dir;
    AtomicFile file;
    ASSERT_TRUE(file.Open(dir.path + "/pingbase.prom", AtomicFile::REPLACE_EXISTING, 0644));
    const std::string name = file.TemporaryPath().substr(dir.path.size() + 1);
    EXPECT_EQ(name.rfind(".pingbase.prom.tmp-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(".pingbase.prom.tmp-XXXXXX").size()) << name;
    EXPECT_NE(name.substr(name.size() - 5), ".prom") << name;
}

// A bare name is a file of the current folder, and so is its temporary
// file: the stale sweep and the rename then stay in that folder too.
TEST(AtomicFile, ABareNameIsWrittenInTheCurrentFolder)
{
    TempDir dir;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    AtomicFile file;
    const bool opened = file.Open("pingbase.prom", AtomicFile::REPLACE_EXISTING, 0644);
    const std::string temporary = file.TemporaryPath();
    const bool written = opened && std::fputs("up 1\n", file.Stream()) >= 0 && file.Commit();
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(written);
    EXPECT_EQ(temporary.rfind("./.pingbase.prom.tmp-", 0), 0u) << temporary;
    EXPECT_EQ(ReadFileText(dir.path + "/pingbase.prom"), "up 1\n");
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"pingbase.prom"}));
}

// A run that outlives the sweep's hour keeps its temporary file: another
// run's sweep removes only the file of a run that is gone. Each run is a
// process of its own, as two probes writing one report are.
TEST(AtomicFile, ALiveRunsTemporaryFileOutlastsTheHourAndAKilledRunsDoesNot)
{
    const struct {
        const char* what;
        bool killed;
    } cases[] = {
        {"a live run holds it: it stays, and its report replaces the target", false},
        {"the run was killed: its lock went with it, the file goes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.path + "/pingbase.prom";
        int named[2];
        int go[2];
        ASSERT_EQ(pipe(named), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t run = fork();
        ASSERT_GE(run, 0);
        if (run == 0) {
            AtomicFile file;
            if (!file.Open(target, AtomicFile::REPLACE_EXISTING, 0644))
                _exit(2);
            const std::string temporary = file.TemporaryPath() + "\n";
            if (write(named[1], temporary.data(), temporary.size()) != static_cast<ssize_t>(temporary.size()))
                _exit(2);
            char byte;
            if (read(go[0], &byte, 1) != 1)
                _exit(2);
            std::fputs("late report\n", file.Stream());
            _exit(file.Commit() ? 0 : 1);
        }
        close(named[1]);
        close(go[0]);
        char buffer[4096];
        const ssize_t length = read(named[0], buffer, sizeof buffer);
        close(named[0]);
        ASSERT_GT(length, 1);
        const std::string temporary(buffer, static_cast<size_t>(length - 1));
        ASSERT_TRUE(MakeTwoHoursOld(temporary));
        int status = 0;
        if (c.killed) {
            kill(run, SIGKILL);
            ASSERT_EQ(waitpid(run, &status, 0), run);
        }

        AtomicFile other;
        ASSERT_TRUE(WriteWhole(other, target, AtomicFile::REPLACE_EXISTING, "other report\n", 0644));
        EXPECT_EQ(access(temporary.c_str(), F_OK) == 0, !c.killed);

        if (!c.killed) {
            ASSERT_EQ(write(go[1], "c", 1), 1);
            ASSERT_EQ(waitpid(run, &status, 0), run);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        close(go[1]);
        EXPECT_EQ(ReadFileText(target), c.killed ? "other report\n" : "late report\n");
        EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"pingbase.prom"}));
    }
}

// A driver that a child of the run loads must not get the report's file
// open for writing.
TEST(AtomicFile, TheTemporaryFileIsClosedOnExec)
{
    TempDir dir;
    AtomicFile file;
    ASSERT_TRUE(file.Open(dir.path + "/pingbase.prom", AtomicFile::REPLACE_EXISTING, 0644));
    EXPECT_NE(fcntl(fileno(file.Stream()), F_GETFD) & FD_CLOEXEC, 0);
}
