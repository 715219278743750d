// The command line of the built executable, byte for byte.
#include "cli_cases.h"
#include "process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

TEST(CommandLine, Cases)
{
    TempDir dir;
    PrepareCliFolder(dir.path);
    for (const CliCase& c : kCliCases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> argv{PINGBASE_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Bounded: a FIFO or a device would otherwise hold it for ever.
        const ProcessResult r = RunProcess(argv, {{"ODBCINI", dir.path + "/odbc.ini"}, {"ODBCSYSINI", dir.path}},
                                           "", dir.path, 20);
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

namespace {

struct HostileCase {
    const char* why;
    std::string content;
    int mode;
};

std::string Repeat(const std::string& piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::string AllHighBytes()
{
    std::string out;
    for (int c = 0x80; c <= 0xFF; ++c)
        out.push_back(static_cast<char>(c));
    return out;
}

} // namespace

// Settings files that anyone with write access could leave behind: each ends
// with the defined output and status, and (under the sanitizers and
// valgrind) reads nothing outside its buffers.
TEST(HostileSettingsFiles, EndWithADefinedStatus)
{
    const std::string zeros("\0\0;\0;\0\n\0;SQLSERVER\0;\0AB\n", 24);
    const HostileCase cases[] = {
        {"an empty file", "", 0600},
        {"only 0x1A", "\x1A", 0600},
        {"lines of 10,000 characters", Repeat(std::string(10000, 'x') + ";S;" + std::string(10000, 'A') + "\n", 4), 0600},
        {"100,000 empty lines", std::string(100000, '\n'), 0600},
        {"zero bytes in every field", Repeat(zeros, 3), 0600},
        {"bytes 0x80-0xFF in every field", Repeat(AllHighBytes() + ";" + AllHighBytes() + ";" + AllHighBytes() + "\n", 4), 0600},
        {"a value of 10,000 hex digits", "[S];DB;\n1;SQLSERVER;" + std::string(10000, 'F') + "\n", 0600},
        {"a client number of 40 digits", "[S];DB;\n" + std::string(40, '9') + ";SQLSERVER;0123456789ABCDEF\n", 0600},
        {"CR without LF everywhere", Repeat("a;b;c\r", 5000), 0600},
    };
    TempDir dir;
    dir.Write("odbc.ini", "");
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = dir.Write("hostile.ini", c.content, c.mode);
        const ProcessResult r = RunProcess({PINGBASE_EXE, path}, {{"ODBCINI", dir.path + "/odbc.ini"}, {"ODBCSYSINI", dir.path}});
        // No usable data source in any of them: the connect is refused.
        EXPECT_EQ(r.out, "Connect Error: -1");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 99);
    }
}

TEST(HostileSettingsFiles, UnreadableFileOrDirectory)
{
    TempDir dir;
    const std::string locked = dir.Write("locked.ini", "[S];DB;\n1;SQLSERVER;0123456789ABCDEF\n", 0000);
    dir.Write("odbc.ini", "");
    ProcessResult r = RunProcess({PINGBASE_EXE, locked}, {{"ODBCINI", dir.path + "/odbc.ini"}, {"ODBCSYSINI", dir.path}});
    if (geteuid() == 0) {
        // Permissions do not hold root back: the file is read.
        EXPECT_EQ(r.out, "Connect Error: -1");
        EXPECT_EQ(r.status, 99);
    } else {
        EXPECT_EQ(r.out, "ERROR: QUENDORIX.INI existiert nicht");
        EXPECT_EQ(r.status, 97);
    }
    r = RunProcess({PINGBASE_EXE, dir.path});
    EXPECT_EQ(r.out, "ERROR: QUENDORIX.INI existiert nicht");
    EXPECT_EQ(r.status, 97);
}

// A FIFO that has a writer (the open alone would then succeed, and each of
// the four opens would need a writer of its own) is still no settings file:
// refused at once, nothing read from it.
TEST(HostileSettingsFiles, FifoWithAWriterIsRefusedAtOnce)
{
    TempDir dir;
    dir.Write("odbc.ini", "");
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read and write ends in one: opening it never waits.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string text = "[S];DB;\n1;SQLSERVER;0123456789ABCDEF\n";
    ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    const ProcessResult r = RunProcess({PINGBASE_EXE, fifo}, {{"ODBCINI", dir.path + "/odbc.ini"}, {"ODBCSYSINI", dir.path}},
                                       "", "", 20);
    char left[128];
    const ssize_t unread = read(writer, left, sizeof left);
    close(writer);
    EXPECT_EQ(r.out, "ERROR: QUENDORIX.INI existiert nicht");
    EXPECT_EQ(r.status, 97);
    EXPECT_EQ(unread, static_cast<ssize_t>(text.size()));
}
