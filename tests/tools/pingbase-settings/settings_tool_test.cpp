// pingbase-settings, run as a user runs it.
#include "settings.h"

#include "crypto.h"

#include "process.h"
#include "settings_text.h"
#include "version.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <pty.h>
#include <regex>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

ProcessResult Tool(const std::vector<std::string>& args, const std::string& input = "")
{
    std::vector<std::string> argv{PINGBASE_SETTINGS_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {{"PINGBASE_KEY", UNSET}}, input);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Repeat(const std::string& piece, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(SettingsTool, EncryptGivesTheKnownStoredValues)
{
    // Blocks are enciphered alone, so "exactly89" is the blocks of
    // "exactly8" and of "9": a last block partial after a full one.
    const ProcessResult r = Tool({"encrypt"}, "p1\nexactly8\na much longer value here\n\n9\nexactly89\n");
    EXPECT_EQ(r.out, "5541EB9E8A098600\nC998CE18D30754BC\n1708BEA8E32437838CD0B882997E9258CFECCB812F094419\n\n"
                     "F10E229772CA924A\nC998CE18D30754BCF10E229772CA924A\n");
    EXPECT_EQ(r.status, 0);
}

TEST(SettingsTool, EncryptRefusesTextsThatDoNotFitTheValueField)
{
    const ProcessResult r = Tool({"encrypt"}, "p1\n" + std::string(97, 'x') + "\n" + std::string(96, 'y') + "\n");
    const std::vector<std::string> lines = {Stored("p1"), Stored(std::string(96, 'y'))};
    EXPECT_EQ(r.out, lines[0] + "\n" + lines[1] + "\n");
    EXPECT_EQ(lines[1].size(), 192u);
    EXPECT_EQ(r.err, "pingbase-settings: line 2: 97 characters; a stored value holds at most 96\n");
    EXPECT_EQ(r.status, 2);
}

TEST(SettingsTool, DecryptInvertsEncryptForEveryLength)
{
    std::string texts;
    for (size_t length = 0; length <= 96; ++length) {
        for (size_t i = 0; i < length; ++i)
            texts.push_back(static_cast<char>('!' + (length * 7 + i * 11) % 94));
        texts.push_back('\n');
    }
    const ProcessResult stored = Tool({"encrypt"}, texts);
    ASSERT_EQ(stored.status, 0);
    // Only the backslash of the printable bytes is spelled out.
    std::string shown;
    for (const char c : texts)
        shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const ProcessResult decrypted = Tool({"decrypt"}, stored.out);
    EXPECT_EQ(decrypted.out, shown);
    EXPECT_EQ(decrypted.err, "");
    EXPECT_EQ(decrypted.status, 0);
}

TEST(SettingsTool, DecryptWritesOneLineForEveryLineIn)
{
    // A stored value of raw bytes, as no line given to encrypt could hold.
    const unsigned char bytes[] = {'a', '\n', 'b', '\r', '\\', 0x01, 0x7F, 0xC3, 0xA4, 'z'};
    std::vector<char> hex(16 * ((sizeof bytes + 7) / 8) + 1);
    EncryptHexValue(bytes, sizeof bytes, hex.data(), GetKeyText());
    const std::string valid = Stored("p1");
    const struct {
        const char* why;
        std::string in;
        std::string out;   // empty: only its spelling is checked
        bool warned;
    } lines[] = {
        {"line ends, control bytes, bytes over 0x7E and the backslash spelled out", hex.data(),
         "a\\x0Ab\\x0D\\\\\\x01\\x7F\\xC3\\xA4z", false},
        {"a stored value", valid, "p1", false},
        {"no whole group: the empty text, as pingbase reads it", valid.substr(0, 15), "", true},
        {"a partial group after a whole one is ignored", valid + "ABC", "p1", true},
        {"lower-case digits read as other bytes", "5541eb9e8a098600", "", true},
        {"a CR LF line end", valid + "\r", "p1", false},
        {"an empty line is the stored empty text", "", "", false},
    };
    std::string input;
    for (const auto& line : lines)
        input += line.in + "\n";
    const ProcessResult r = Tool({"decrypt"}, input);
    std::vector<std::string> out;
    for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(r.out.substr(start, end - start));
    ASSERT_EQ(out.size(), sizeof lines / sizeof lines[0]) << r.out;
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(lines[i].why);
        if (!lines[i].out.empty() || !lines[i].warned) {
            EXPECT_EQ(out[i], lines[i].out);
        }
        EXPECT_TRUE(std::regex_match(out[i], std::regex("(\\\\x[0-9A-F]{2}|\\\\\\\\|[ -\\[\\]-~])*"))) << out[i];
        EXPECT_EQ(Contains(r.err, "line " + std::to_string(i + 1) + ": not a stored value"), lines[i].warned) << r.err;
    }
    EXPECT_EQ(r.status, 1);
}

TEST(SettingsTool, WrittenFileIsReadBackByTheReader)
{
    TempDir dir;
    const ProcessResult r = Tool({"write", "--dsn", "pg_ok", "--login", "qxuser", "--section", "APP", "--client", "7"},
                                 "s3cret\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Contains(r.out, "s3cret"));
    EXPECT_EQ(r.err, "");   // no prompt: standard input is no terminal
    const std::string path = dir.Write("written.ini", r.out);
    const char* expected[][2] = {{"SQLSERVER", "pg_ok"}, {"LOGIN", "qxuser"}, {"PASS", "s3cret"}};
    for (const auto& e : expected) {
        GetIniEntry("", e[0], 0, path.c_str());
        EXPECT_STREQ(IniEntry.key, e[0]);
        EXPECT_STREQ(IniEntry.section, "APP");
        EXPECT_EQ(IniEntry.client, 7);
        EXPECT_STREQ(IniEntry.value, e[1]);
    }
}

TEST(SettingsTool, WriteRefusesWhatPingbaseWouldRefuseOrMisread)
{
    const std::string t24(24, 'x');
    struct Refused {
        std::vector<std::string> args;
        std::string password;
        std::string err = "";   // the whole of standard error, where the text is the tool's own
    } cases[] = {
        {{"--dsn", t24, "--login", "u"}, "p"},
        {{"--dsn", "d", "--login", t24}, "p"},
        {{"--dsn", "d", "--login", "u"}, t24},
        {{"--dsn", "d", "--login", "u", "--section", "a;b"}, "p"},
        {{"--dsn", "d", "--login", "u", "--section", "a\nb"}, "p"},
        {{"--dsn", "d", "--login", "u", "--section", ""}, "p"},
        {{"--dsn", "d", "--login", "u", "--client", "0"}, "p"},
        {{"--dsn", "d", "--login", "u", "--client", "one"}, "p", "pingbase-settings: --client takes a whole number\n"},
        {{"--dsn", "d", "--login", "u", "--client", "7x"}, "p", "pingbase-settings: --client takes a whole number\n"},
        {{"--dsn", "d", "--login", "u", "--client", "4294967296"}, "p", "pingbase-settings: --client takes a whole number\n"},
        // One past either end of what pingbase's client field holds.
        {{"--dsn", "d", "--login", "u", "--client", "-2147483649"}, "p", "pingbase-settings: --client takes a whole number\n"},
        {{"--dsn", "d", "--login", "u", "--client", "2147483648"}, "p", "pingbase-settings: --client takes a whole number\n"},
        {{"--dsn", "", "--login", "u"}, "p", "pingbase-settings: the data source name is empty\n"},
        {{"--dsn", "d"}, "p"},
        {{"--dsn", "d", "--login", "u", "--colour", "red"}, "p"},
    };
    for (const Refused& c : cases) {
        std::vector<std::string> args{"write"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Tool(args, c.password + "\n");
        EXPECT_EQ(r.status, 2) << args[2] << " " << args[4];
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    EXPECT_EQ(Tool({"write", "--dsn", std::string(23, 'd'), "--login", std::string(23, 'u')}, std::string(23, 'p')).status, 0);
    for (const char* client : {"-2147483648", "2147483647"}) {
        const ProcessResult r = Tool({"write", "--dsn", "d", "--login", "u", "--client", client}, "p\n");
        EXPECT_EQ(r.status, 0) << client << ": " << r.err;
        EXPECT_TRUE(Contains(r.out, std::string("\n") + client + ";PASS;")) << r.out;
    }
}

TEST(SettingsTool, HelpAndVersion)
{
    const ProcessResult help = Tool({"--help"});
    EXPECT_EQ(help.status, 0);
    // The whole text: what each command does, in the tool's words.
    EXPECT_EQ(help.out,
              "Writes, encrypts, decrypts and explains pingbase's settings files.\n"
              "The key is PINGBASE_KEY when set and not empty, else the built-in default.\n"
              "Secrets are read from standard input only, without echo on a terminal.\n"
              "Usage: pingbase-settings [OPTIONS] SUBCOMMAND\n"
              "\n"
              "Options:\n"
              "  -h,--help                   Print this help message and exit\n"
              "  -V,--version                Display program version information and exit\n"
              "\n"
              "Subcommands:\n"
              "  encrypt                     plain texts on standard input, one a line -> stored values\n"
              "  decrypt                     stored values on standard input, one a line -> plain texts\n"
              "  write                       password on standard input -> a settings file with SQLSERVER, LOGIN and PASS "
              "in FILE or on standard output\n"
              "  explain                     what pingbase will do with FILE; exit 0 nothing to report, 1 warnings or a "
              "failing check, 2 usage\n"
              "  data-sources                the data sources this build sees, each with its driver; with NAME where "
              "that one is, or the names near it; exit 0 listed or found, 1 not found, 2 usage, 3 cannot be read\n"
              "\n");
    for (const char* command : {"encrypt", "decrypt", "write", "explain"}) {
        EXPECT_TRUE(Contains(help.out, std::string("\n  ") + command + " ")) << help.out;
        const ProcessResult r = Tool({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_TRUE(Contains(r.out, std::string("Usage: pingbase-settings ") + command)) << r.out;
    }
    EXPECT_TRUE(Contains(Tool({"explain", "-h"}).out, "--connect"));
    for (const char* flag : {"--version", "-V"}) {
        const ProcessResult r = Tool({flag});
        // The build's width too: Windows keeps 32-bit and 64-bit data sources apart.
        EXPECT_EQ(r.out, std::string(PINGBASE_VERSION) + (sizeof(void*) == 8 ? " (64-bit)\n" : " (32-bit)\n"));
        EXPECT_EQ(r.status, 0);
    }
}

namespace {

struct UsageCase {
    const char* why;
    std::vector<std::string> args;
    std::string named;   // the error on standard error names this
    std::string whole = "";   // the whole of standard error, where the text is the tool's own
};

const UsageCase kUsageErrors[] = {
    {"no command", {}, "subcommand"},
    {"an unknown command", {"frobnicate"}, "frobnicate",
     "pingbase-settings: unknown command frobnicate\nRun with --help for more information.\n"},
    {"encrypt takes its texts from standard input only", {"encrypt", "extra"}, "extra"},
    {"explain needs its file", {"explain"}, "FILE"},
    {"explain takes one file", {"explain", "a.ini", "b.ini"}, "b.ini"},
    {"a file that cannot be read", {"explain", "/no/such/file"}, "/no/such/file"},
    // A missing file is not taken for one that is not a regular file.
    {"a missing file, with the system's reason", {"explain", "/no/such/file"}, "/no/such/file: No such file or directory"},
    {"an option without its value", {"write", "--login", "u", "--dsn"}, "--dsn"},
    {"a required option missing", {"write", "--dsn", "d"}, "--login"},
    {"an unknown option", {"write", "--dsn", "d", "--login", "u", "--colour", "red"}, "--colour"},
};

} // namespace

TEST(SettingsTool, UsageErrorsNameWhatIsWrong)
{
    for (const UsageCase& c : kUsageErrors) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = Tool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, "pingbase-settings: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.named)) << r.err;
        if (!c.whole.empty()) {
            EXPECT_EQ(r.err, c.whole);
        }
    }
}

TEST(SettingsTool, OptionsTakeTheirValueEitherWay)
{
    const ProcessResult spaced = Tool({"write", "--dsn", "pg_ok", "--login", "qxuser", "--client", "7"}, "pw\n");
    const ProcessResult joined = Tool({"write", "--dsn=pg_ok", "--login=qxuser", "--client=7"}, "pw\n");
    EXPECT_EQ(spaced.status, 0) << spaced.err;
    EXPECT_EQ(joined.out, spaced.out);
    EXPECT_EQ(joined.status, 0);
}

namespace {

struct ExplainCase {
    const char* why;
    std::string file;
    std::vector<std::string> shown;         // each must appear in the output
    std::vector<std::string> absent = {};   // none of these may appear
    int mode = 0600;
};

const std::string kGood = ConnectFile("pg_ok", "qxuser", "topsecret");

const ExplainCase kExplain[] = {
    {"a clean file", kGood,
     {"SQLSERVER  lines 1-2, key \"SQLSERVER\", taken for its key -> data source \"pg_ok\"",
      "NET8       not consulted: SQLSERVER gave a value", "LOGIN      lines 3-4, key \"LOGIN\", taken for its key -> user \"qxuser\"",
      "PASS       lines 5-6, key \"PASS\", taken for its key -> password ********* (9 characters)", "Warnings:\n  none\n"}},
    {"NET8 is consulted without SQLSERVER", Entry("NET8", "pg_ok") + Entry("LOGIN", "u") + Entry("PASS", "p"),
     {"SQLSERVER  no entry answers -> empty", "NET8       lines 1-2, key \"NET8\", taken for its key -> data source \"pg_ok\""}},
    {"client 0 shadows the entries after it", Entry("SQLSERVER", "pg_ok", "DB", 0) + Entry("LOGIN", "u") + Entry("PASS", "p"),
     {"line 1: entry \"SQLSERVER\" answers every lookup (its client number reads as 0); it shadows the 2 entries after it",
      "LOGIN      lines 1-2, key \"SQLSERVER\", taken for its client 0 -> user: the PASS entry's value, not shown"}},
    {"an entry that answers every lookup and holds the password: it is sent as data source and user",
     "[X];\n1;PASS;" + Stored("topsecret") + "\n",
     {"SQLSERVER  lines 1-2, key \"PASS\", taken for its empty section -> data source: the PASS entry's value, not shown",
      "LOGIN      lines 1-2, key \"PASS\", taken for its empty section -> user: the PASS entry's value, not shown",
      "PASS       lines 1-2, key \"PASS\", taken for its key, its empty section -> password ********* (9 characters)",
      "line 1: the PASS entry also answers the data source name lookup: pingbase will send the password as the data source name",
      "line 1: the PASS entry also answers the user lookup: pingbase will send the password as the user"}},
    {"a heading with one separator has an empty section", "[X];DB\n1;SQLSERVER;" + Stored("pg_ok") + "\n" + Entry("LOGIN", "u"),
     {"line 1: entry \"SQLSERVER\" answers every lookup (its heading line has no section between two \";\")",
      "taken for its empty section"}},
    {"keys off by case or blanks", Entry("sqlserver", "a") + Entry(" PASS", "b"),
     {"line 2: key \"sqlserver\" differs from SQLSERVER only in case or blanks",
      "line 4: key \" PASS\" differs from PASS only in case or blanks"}},
    {"a tab is a blank too", Entry("LO\tGIN", "a"), {"line 2: key \"LO\\x09GIN\" differs from LOGIN only in case or blanks"}},
    // "pass" holds the 'a' that "sqlserver" lacks: the lowest letter that is upper-cased.
    {"a lower-case a and a CR are off by case and blanks too",
     "[P];DB;\n1;pass;" + Stored("b") + "\n[L];DB;\n1;LO\rGIN;" + Stored("a") + "\n",
     {"line 2: key \"pass\" differs from PASS only in case or blanks, so it never matches it\n",
      "line 4: key \"LO\\rGIN\" differs from LOGIN only in case or blanks, so it never matches it\n"}},
    {"no section and client 0: both reasons", "[X];DB\n0;SQLSERVER;" + Stored("pg_ok") + "\n",
     {"line 1: entry \"SQLSERVER\" answers every lookup (its heading line has no section between two \";\" and its client "
      "number reads as 0); it shadows the 0 entries after it\n"}},
    {"a value of no whole blocks and lower-case digits", "[P];DB;\n1;PASS;5541eb9e8a098600ABC\n",
     {"line 2: value of \"PASS\" has 19 digits, not whole blocks of 16; the last 3 are ignored",
      "line 2: value of \"PASS\" holds characters other than 0-9 and A-F"}},
    // An empty value is the rest of its line, its line feed: no digits at all.
    {"an empty value has no digits to warn about", "[P];DB;\n1;PASS;\n", {},
     {"not whole blocks of 16", "characters other than 0-9"}},
    {"fields cut at their limits", "[P];DB;\n0000000000001;" + std::string(210, 'K') + ";" + std::string(170, 'A') + "\n",
     {"line 2: client number cut at 11 characters", "line 2: key cut at 200 characters"}},
    // The field rules: an empty key between two ";" is the rest of the line,
    // its second ";" and line feed included.
    {"an empty key takes the rest of its line, cut at 200", "[P];DB;\n5;;" + std::string(250, 'K') + "\n",
     {"line 2: key cut at 200 characters\n"}},
    {"the rest of a line of 200 characters is a whole key", "[P];DB;\n5;;" + std::string(198, 'K') + "\n", {}, {"key cut"}},
    {"the rest of a line of 201 characters is a cut key", "[P];DB;\n5;;" + std::string(199, 'K') + "\n",
     {"line 2: key cut at 200 characters\n"}},
    {"a key of 200 characters is whole", "[P];DB;\n1;" + std::string(200, 'K') + ";" + Stored("p") + "\n", {}, {"key cut"}},
    {"a key of 201 characters is cut", "[P];DB;\n1;" + std::string(201, 'K') + ";" + Stored("p") + "\n",
     {"line 2: key cut at 200 characters\n"}},
    {"a value of 200 characters is whole", "[P];DB;\n1;PASS;" + std::string(200, 'A') + "\n", {}, {"value cut"}},
    {"a value of 201 characters is cut", "[P];DB;\n1;PASS;" + std::string(201, 'A') + "\n",
     {"line 2: value cut at 200 characters\n"}},
    // A record line without a ";" is all value, its line feed included.
    {"a record line of 199 characters without a \";\"", "[P];DB;\n" + std::string(199, 'A') + "\n", {}, {"value cut"}},
    {"a record line of 200 characters without a \";\"", "[P];DB;\n" + std::string(200, 'A') + "\n",
     {"line 2: value cut at 200 characters\n"}, {"key cut"}},
    {"a record line of 250 characters without a \";\"", "[P];DB;\n" + std::string(250, 'A') + "\n",
     {"line 2: value cut at 200 characters\n"}, {"key cut"}},
    // Its value is the split line's first part: not judged as digits.
    {"a split record line", "[P];DB;\n1;PASS;" + std::string(400, 'A') + "\n",
     {"line 2: record line longer than 399 characters"}, {"not whole blocks of 16"}},
    {"a split heading line", "[P];DB;" + std::string(200, 'x') + "\n1;PASS;" + Stored("p") + "\n",
     {"line 1: heading line longer than 199 characters: its rest is read as the next line"}},
    {"a missing line end", kGood.substr(0, kGood.size() - 1),
     {"line 6: the last line has no line end, so its value reads as empty"}, {"longer than 399"}},
    {"0x1A hides the rest", Entry("SQLSERVER", "pg_ok") + "\x1A" + Entry("LOGIN", "u"),
     {"line 3: a 0x1A byte ends the file here; the " + std::to_string(Entry("LOGIN", "u").size()) + " bytes after it are never read"}},
    // More than the reader's buffer after it: the rest is counted as well.
    {"0x1A before more than one read", Entry("SQLSERVER", "pg_ok") + "\x1A" + std::string(100000, 'x'),
     {"line 3: a 0x1A byte ends the file here; the 100000 bytes after it are never read\n"}},
    {"an odd line count", kGood + "[EXTRA];DB;\n", {"line 7: odd number of lines: this last line has no partner"}},
    {"values pingbase refuses", ConnectFile(std::string(24, 'd'), std::string(30, 'u'), std::string(25, 'p')),
     {"line 2: the data source name has 24 characters; pingbase refuses more than 23",
      "line 4: the user has 30 characters", "line 6: the password has 25 characters"}},
    {"23 characters are still taken", ConnectFile(std::string(23, 'd'), std::string(23, 'u'), std::string(23, 'p')),
     {"Warnings:\n  none\n"}},
    {"a file every user can read", kGood,
     {"Warnings:\n  the file's mode 0644 lets every user read it; chmod 600 it, or 640 with the group of the user that "
      "runs the checks\n"},
     {"  none"}, 0644},
    // The file's warnings and the lookups' warnings add up.
    {"a file others can read with a data source pingbase refuses", ConnectFile(std::string(24, 'd'), "u", "p"),
     {"line 2: the data source name has 24 characters; pingbase refuses more than 23 (Connect Error: -1)\n",
      "  the file's mode 0644 lets every user read it; chmod 600 it"},
     {"  none"}, 0644},
    // The line count: every line feed ends one, and a last line without one is one too.
    {"the lines of a clean file", kGood, {": 6 lines, 3 entries\n"}},
    {"an empty file has no lines", "", {": 0 lines, 0 entries\n"}},
    {"a last line without its line end counts", "a\nb", {": 2 lines, 1 entries\n"}},
    {"a single line", "a\n", {": 1 lines, 0 entries\n"}},
    {"empty lines count", "\n\n\n", {": 3 lines, 1 entries\n"}},
    {"lines end at a 0x1A", "a\nb\n\x1A\nc\n", {": 2 lines, 1 entries\n"}},
    {"a split line is still one line", "[P];DB;\n1;PASS;" + std::string(400, 'A') + "\n", {": 2 lines, 1 entries\n"}},
    {"the first 20 warnings of a kind, then how many more", Repeat(Entry("K", "v", "DB", 0), 25),
     {"it shadows the 5 entries after it\n  and 5 more entries that answer every lookup\n"},
     // Kept are the first 20, and the count of the rest follows the 20th only.
     {"it shadows the 4 entries after it", "it shadows the 24 entries after it\n  and"}},
    {"exactly 20 of a kind: no count of more", Repeat(Entry("K", "v", "DB", 0), 20), {"it shadows the 0 entries after it\n"},
     {" more entries that answer every lookup"}},
};

} // namespace

TEST(SettingsTool, ExplainShowsWhatPingbaseWillDo)
{
    TempDir dir;
    for (const ExplainCase& c : kExplain) {
        SCOPED_TRACE(c.why);
        const std::string path = dir.Write("explain.ini", c.file, c.mode);
        const ProcessResult r = Tool({"explain", path});
        for (const std::string& line : c.shown)
            EXPECT_TRUE(Contains(r.out, line)) << "missing: " << line << "\nin:\n" << r.out;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(Contains(r.out, line)) << "unexpected: " << line << "\nin:\n" << r.out;
        EXPECT_FALSE(Contains(r.out, "topsecret"));
        EXPECT_EQ(r.status, Contains(r.out, "Warnings:\n  none\n") ? 0 : 1);
    }
}

// The account that asks decides which user data sources and files it sees:
// explain names it, with its uid.
TEST(SettingsTool, ExplainNamesTheAccount)
{
    TempDir dir;
    const std::string path = dir.Write("explain.ini", ConnectFile("pg_ok", "qxuser", "s3cret"));
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    const ProcessResult r = Tool({"explain", path});
    EXPECT_TRUE(Contains(r.out, "\nAccount: " + std::string(user->pw_name) + " (uid " + std::to_string(geteuid()) + ")\n"))
        << r.out;
}

// The shipped build's default deadline, as explain --connect names it: a
// data source that is defined nowhere fails at once, before any server.
TEST(SettingsTool, ExplainConnectNamesTheShippedDefaultDeadline)
{
    TempDir dir;
    const std::string path = dir.Write("explain.ini", ConnectFile("no_such_dsn", "u", "p"), 0600);
    dir.Write("odbcinst.ini", "");
    const ProcessResult r = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path, "--connect"},
                                       {{"PINGBASE_KEY", UNSET}, {"PINGBASE_LOGIN_TIMEOUT", UNSET},
                                        {"PINGBASE_QUERY_TIMEOUT", ""}, {"ODBCINI", dir.path + "/odbc.ini"},
                                        {"ODBCSYSINI", dir.path}});
    EXPECT_TRUE(Contains(r.out, "Connection (as pingbase makes it):\n  deadline   connect 60 s (the default; "
                                "PINGBASE_LOGIN_TIMEOUT unset), count 60 s (the default; PINGBASE_QUERY_TIMEOUT unset)\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "\n  stage      driver\n")) << r.out;
    EXPECT_EQ(r.status, 1);
}

// Its group reading it is how the user that runs the checks reads a file
// root keeps (the README's chgrp and chmod 640); every user reading it, or
// anyone but its owner changing it, is the fault.
TEST(SettingsTool, ExplainWarnsAboutTheModesThatOpenTheFile)
{
    const struct {
        int mode;
        const char* lets;   // nullptr: no warning
    } cases[] = {
        {0600, nullptr},
        {0400, nullptr},
        {0640, nullptr},   // the README's way
        {0440, nullptr},
        {0751, nullptr},   // execute bits let nobody read or change it
        {0644, "every user read it"},
        {0604, "every user read it"},   // without its group
        {0602, "every user change it"},
        {0660, "its group change it"},
        {0620, "its group change it"},
        {0666, "every user read and change it and its group change it"},
        {0777, "every user read and change it and its group change it"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        SCOPED_TRACE(mode);
        const std::string path = dir.Write("modes.ini", kGood, c.mode);
        const ProcessResult r = Tool({"explain", path});
        if (c.lets == nullptr) {
            EXPECT_TRUE(Contains(r.out, "Warnings:\n  none\n")) << r.out;
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_TRUE(Contains(r.out, std::string("Warnings:\n  the file's mode ") + mode + " lets " + c.lets
                                            + "; chmod 600 it, or 640 with the group of the user that runs the checks\n"))
                << r.out;
            EXPECT_EQ(r.status, 1);
        }
    }
}

namespace {

// The tool through sh, for a redirection or umask set before it starts.
ProcessResult ToolThroughShell(const std::string& before, const std::vector<std::string>& args,
                               const std::string& redirect, const std::string& input = "")
{
    std::vector<std::string> argv{"sh", "-c", before + " exec \"$0\" \"$@\" " + redirect, PINGBASE_SETTINGS_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {{"PINGBASE_KEY", UNSET}}, input);
}

// A child of the tool with the signals of a prompt at their defaults, as an
// interactive shell starts it (a shell's background job ignores SIGINT).
[[noreturn]] void ExecTool(const std::vector<std::string>& args)
{
    for (int signalNumber : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU})
        std::signal(signalNumber, SIG_DFL);
    unsetenv("PINGBASE_KEY");
    std::vector<char*> argv{const_cast<char*>(PINGBASE_SETTINGS_EXE)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits at most ten seconds, then ends the child.
int WaitBounded(pid_t child)
{
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
}

template <typename Predicate>
bool WaitFor(Predicate ready)
{
    for (int i = 0; i < 1000; ++i) {
        if (ready())
            return true;
        usleep(10000);
    }
    return false;
}

const std::vector<std::string> kWriteArgs = {"write", "--dsn", "pg_ok", "--login", "qxuser"};

std::vector<std::string> WriteArgs(const std::vector<std::string>& more)
{
    std::vector<std::string> args = kWriteArgs;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace

TEST(SettingsTool, EveryCommandFailsWhenStandardOutputCannotBeWritten)
{
    TempDir dir;
    const std::string settings = dir.Write("Quendorix.ini", kGood);
    const struct {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {kWriteArgs, "pw\n"},
        {{"encrypt"}, "p1\n"},
        {{"decrypt"}, Stored("p1") + "\n"},
        {{"explain", settings}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProcessResult r = ToolThroughShell("", c.args, "> /dev/full", c.input);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, "pingbase-settings: cannot write standard output")) << r.err;
    }
}

TEST(SettingsTool, WriteOutputAppearsWholeWithMode0600)
{
    TempDir dir;
    const std::string path = dir.path + "/Quendorix.ini";
    const ProcessResult r = ToolThroughShell("umask 022;", WriteArgs({"--output", path}), "", "s3cret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFileText(path), Tool(kWriteArgs, "s3cret\n").out);
    EXPECT_EQ(FileMode(path), 0600u);
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini"}));
}

TEST(SettingsTool, WriteForceReplacesAFileAndKeepsItsMode)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", "old settings\n", 0640);
    const ProcessResult r = Tool(WriteArgs({"--output", path, "--force"}), "s3cret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileText(path), Tool(kWriteArgs, "s3cret\n").out);
    EXPECT_EQ(FileMode(path), 0640u);
    EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini"}));
}

TEST(SettingsTool, WriteForceKeepsTheOwnerOfAFileItReplaces)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", "old settings\n", 0640);
    // Another user, but our own group: keeping only the group is not enough.
    ASSERT_EQ(chown(path.c_str(), 1234, getegid()), 0);
    const ProcessResult r = Tool(WriteArgs({"--output", path, "--force"}), "s3cret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, getegid());
    EXPECT_EQ(FileMode(path), 0640u);
}

TEST(SettingsTool, WriteLeavesAnExistingFileAsItWasOnEveryRefusal)
{
    const std::string old = "old settings\n\0\x1A bytes that must stay\n";
    const struct {
        const char* why;
        std::vector<std::string> args;
        std::string input;
        std::string named;   // the reason on standard error names this
    } cases[] = {
        {"an existing file without --force", {"--output", "FILE"}, "s3cret\n", "--force"},
        {"a password pingbase refuses", {"--output", "FILE", "--force"}, std::string(24, 'p') + "\n", "23 characters"},
        {"a password with a zero byte", {"--output", "FILE", "--force"}, std::string("s3\0cret\n", 8), "zero byte"},
        {"a password with a CR inside", {"--output", "FILE", "--force"}, "s3\rcret\n", "CR"},
        {"no password at all", {"--output", "FILE", "--force"}, "", "no password"},
        {"a missing flag", {"write", "--dsn", "pg_ok", "--output", "FILE", "--force"}, "s3cret\n", "--login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string path = dir.Write("Quendorix.ini", old, 0640);
        std::vector<std::string> args = c.args[0] == "write" ? c.args : WriteArgs(c.args);
        for (std::string& arg : args)
            if (arg == "FILE")
                arg = path;
        const ProcessResult r = Tool(args, c.input);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, c.named)) << r.err;
        EXPECT_EQ(ReadFileText(path), old);
        EXPECT_EQ(FileMode(path), 0640u);
        EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini"}));
    }
}

namespace {

// A path whose temporary file, "." NAME ".tmp-XXXXXX" beside it, fills the 4096
// bytes kept for the signal handler, terminator included; its folders have
// 200-character names.
std::string LongestOutputPath(const TempDir& dir)
{
    const size_t length = 4096 - 1 - std::string("..tmp-XXXXXX").size();
    std::string folder = dir.path;
    while (length - folder.size() - 1 > 240) {
        folder += "/" + std::string(200, 'd');
        mkdir(folder.c_str(), 0700);
    }
    return folder + "/" + std::string(length - folder.size() - 1, 'n');
}

} // namespace

TEST(SettingsTool, WriteOutputRefusalsSayWhy)
{
    TempDir dir;
    const std::string plain = dir.Write("plain", "a file, not a folder\n");
    const std::string existing = dir.Write("Quendorix.ini", "old settings\n");
    const std::string longest = LongestOutputPath(dir);
    const struct {
        const char* why;
        std::string path;
        std::string err;   // "": written
    } cases[] = {
        {"a missing folder", dir.path + "/missing/Quendorix.ini",
         "pingbase-settings: cannot create a file beside " + dir.path + "/missing/Quendorix.ini: No such file or directory\n"},
        {"a path through a regular file", plain + "/Quendorix.ini",
         "pingbase-settings: cannot write " + plain + "/Quendorix.ini: Not a directory\n"},
        // Only here would --force help.
        {"an existing file", existing, "pingbase-settings: " + existing + " already exists (--force replaces it)\n"},
        {"the longest path that fits", longest, ""},
        {"one byte longer", longest + "x", "pingbase-settings: " + longest + "x: path too long\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult r = Tool(WriteArgs({"--output", c.path}), "s3cret\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 2);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(longest.size(), 4083u);
    EXPECT_EQ(ReadFileText(longest), Tool(kWriteArgs, "s3cret\n").out);
    EXPECT_EQ(FolderNames(longest.substr(0, longest.rfind('/'))), (std::set<std::string>{longest.substr(longest.rfind('/') + 1)}));
    EXPECT_EQ(ReadFileText(existing), "old settings\n");
}

TEST(SettingsTool, WriteRefusesAPasswordThatWouldBreakItsLine)
{
    for (const std::string& password : {std::string("a\0b", 3), std::string("a\rb")}) {
        const ProcessResult r = Tool(kWriteArgs, password + "\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, "zero byte, CR or LF")) << r.err;
    }
    // A CR LF line end is a line end, not part of the password.
    EXPECT_EQ(Tool(kWriteArgs, "s3cret\r\n").out, Tool(kWriteArgs, "s3cret\n").out);
}

// A read that fails for good (EISDIR) is the end of the input, not a read
// to try again.
// A read that fails is no empty input: nothing written, the reason named,
// bad-usage status, for each command that reads standard input.
TEST(SettingsTool, StandardInputOnAFolderIsAFailedRead)
{
    TempDir dir;
    for (const std::string command : {"encrypt", "decrypt", "write --dsn DB --login u"}) {
        SCOPED_TRACE(command);
        const ProcessResult r = RunProcess({"sh", "-c", "exec \"$0\" " + command + " < \"$1\"", PINGBASE_SETTINGS_EXE,
                                            dir.path},
                                           {{"PINGBASE_KEY", UNSET}}, "", "", 20);
        EXPECT_EQ(r.signal, 0) << "still reading after 20 s";
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "pingbase-settings: cannot read standard input: Is a directory\n");
        EXPECT_EQ(r.status, 2);
    }
}

// A batch file's "echo Secret | ..." sends "Secret " with its blank: the
// secret is stored as given, and the blank is named with the batch forms
// that leave it out; a blank inside, or none, says nothing.
TEST(SettingsTool, ABlankAtTheEndOfAPipedSecretIsNamed)
{
    const std::string advice = " ends with a blank, which is kept as part of it; in a batch file \"echo Secret | ...\" "
                               "sends the blank before the pipe: write \"echo Secret| ...\" or "
                               "\"<nul set /p =Secret| ...\"\n";
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } cases[] = {
        {kWriteArgs, "Secret \r\n", "pingbase-settings: warning: the password" + advice},
        {kWriteArgs, "Secret\t\n", "pingbase-settings: warning: the password" + advice},
        {kWriteArgs, "Sec ret\n", ""},
        {{"encrypt"}, "one\ntwo \nthree\n", "pingbase-settings: warning: line 2" + advice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const ProcessResult r = Tool(c.args, c.input);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 0);
    }
    // As given: the blank is part of the stored password.
    const std::string written = Tool(kWriteArgs, "Secret \n").out;
    EXPECT_TRUE(Contains(written, "1;PASS;" + Stored("Secret ") + "\n")) << written;
}

TEST(SettingsTool, WriteAcceptsAnEmptyPasswordWithAWarning)
{
    const ProcessResult r = Tool(kWriteArgs, "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "1;PASS;\n")) << r.out;
    EXPECT_TRUE(Contains(r.err, "warning: the password is empty")) << r.err;
}

TEST(SettingsTool, ASignalAtThePromptLeavesTheFileAsItWas)
{
    // Those of a terminal, of timeout -s and of a CPU limit.
    for (int signalNumber : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TempDir dir;
        const std::string path = dir.Write("Quendorix.ini", "old settings\n", 0640);
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            ExecTool(WriteArgs({"--output", path, "--force"}));
        }
        close(input[0]);
        // The temporary file beside the target: the tool waits for the password.
        const bool waiting = WaitFor([&] { return FolderNames(dir.path).size() == 2; });
        kill(child, signalNumber);
        const int status = WaitBounded(child);
        close(input[1]);
        EXPECT_TRUE(waiting);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(ReadFileText(path), "old settings\n");
        EXPECT_EQ(FileMode(path), 0640u);
        EXPECT_EQ(FolderNames(dir.path), (std::set<std::string>{"Quendorix.ini"}));
    }
}

TEST(SettingsTool, ASignalAtThePasswordPromptRestoresTheTerminalFirst)
{
    for (int signalNumber : {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TempDir dir;
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        auto echoing = [&] {
            termios now {};
            tcgetattr(slave, &now);
            return (now.c_lflag & ECHO) != 0;
        };
        ASSERT_TRUE(echoing());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                dup2(slave, fd);
            close(slave);
            close(master);
            ExecTool(WriteArgs({"--output", dir.path + "/Quendorix.ini"}));
        }
        std::string shown;
        const bool prompted = WaitFor([&] {
            char buffer[256];
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 0) == 1) {
                const ssize_t got = read(master, buffer, sizeof buffer);
                if (got > 0)
                    shown.append(buffer, static_cast<size_t>(got));
            }
            return Contains(shown, "Password: ") && !echoing();
        });
        kill(child, signalNumber);
        const int status = WaitBounded(child);
        EXPECT_TRUE(prompted) << shown;
        EXPECT_TRUE(echoing());
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(FolderNames(dir.path), std::set<std::string>{});
        close(master);
        close(slave);
    }
}

// What pingbase takes for a missing file, explain refuses: it never waits
// on a FIFO, nor reads a device that never ends.
TEST(SettingsTool, ExplainRefusesWhatIsNotARegularFile)
{
    TempDir dir;
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string fed = dir.path + "/fed";
    ASSERT_EQ(mkfifo(fed.c_str(), 0600), 0);
    const int writer = open(fed.c_str(), O_RDWR | O_NONBLOCK);   // a writer that stays
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "a\nb\n", 4), 4);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.path + "/socket";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(server);
    for (const std::string& path : {fifo, fed, socketPath, std::string("/dev/null"), std::string("/dev/zero"), dir.path}) {
        SCOPED_TRACE(path);
        const ProcessResult r = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path}, {{"PINGBASE_KEY", UNSET}}, "", "", 20);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "pingbase-settings: cannot read " + path
                             + ": not a regular file (a FIFO, socket, device or directory); pingbase reports it as missing\n");
    }
    close(writer);
    // A link to a regular file is read.
    dir.Write("target.ini", kGood);
    ASSERT_EQ(symlink("target.ini", (dir.path + "/link.ini").c_str()), 0);
    const ProcessResult r = Tool({"explain", dir.path + "/link.ini"});
    EXPECT_TRUE(Contains(r.out, ": 6 lines, 3 entries\n")) << r.out << r.err;
}

// A file of any size is explained in bounded memory: nothing is kept per
// pair. 256 MiB of zero bytes (a sparse file, so the test writes nothing)
// read as some 450,000 pairs.
// A relative path is taken from the current folder; the message names the
// full path tried, which is where a start from another folder went wrong.
TEST(SettingsTool, ExplainNamesTheFullPathOfARelativeOne)
{
    TempDir dir;
    // The root folder: one slash between folder and name, not two.
    for (const std::string& folder : {dir.path, std::string("/")}) {
        SCOPED_TRACE(folder);
        const ProcessResult r = RunProcess({PINGBASE_SETTINGS_EXE, "explain", "pingbase-absent.ini"},
                                           {{"PINGBASE_KEY", UNSET}}, "", folder);
        const std::string full = (folder == "/" ? "" : folder) + "/pingbase-absent.ini";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "pingbase-settings: cannot read " + full + ": No such file or directory\n");
    }
}

TEST(SettingsTool, ExplainReadsALargeFileInBoundedMemory)
{
    TempDir dir;
    const std::string path = dir.path + "/zeros.ini";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 256 << 20), 0);
    close(fd);
    const ProcessResult r = RunProcess({PINGBASE_SETTINGS_EXE, "explain", path}, {{"PINGBASE_KEY", UNSET}}, "", "", 120);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.out, ": 1 lines, 448889 entries\n")) << r.out.substr(0, 200);
    EXPECT_TRUE(Contains(r.out, "  and 448869 more entries that answer every lookup\n"));
    // The peak of the children this test waited for, which is only this one.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 64L * 1024) << "KiB";
}

// A link is followed only where no other user could have planted it.
TEST(SettingsTool, WriteOutputFollowsOnlyATrustedLink)
{
    const struct {
        const char* why;
        unsigned folderMode;
        int status;
        const char* error;
    } cases[] = {
        {"our own link in our own folder", 0700, 0, ""},
        {"a link in a folder others may write", 0777, 2,
         " is a symbolic link in a folder that others may write: not followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir outside;
        const std::string real = outside.Write("real.ini", "old\n", 0600);
        TempDir dir;
        const std::string link = dir.path + "/Quendorix.ini";
        ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
        ASSERT_EQ(chmod(dir.path.c_str(), c.folderMode), 0);
        const ProcessResult r = Tool(WriteArgs({"--output", link, "--force"}), "secret\n");
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_NE(ReadFileText(real).find("[PASS];DB;"), std::string::npos);
        } else {
            EXPECT_EQ(r.err, "pingbase-settings: " + link + c.error + "\n");
            EXPECT_EQ(ReadFileText(real), "old\n");
        }
        chmod(dir.path.c_str(), 0700);
    }
}

// Ctrl-Z at the prompt, then fg, as a job-control shell does it: the tool
// runs in a process group of its own in the foreground of its terminal; the
// "shell" (a child of the test that leads the session) sees it stop, gives
// the terminal echo back for itself, and continues it.
TEST(SettingsTool, StoppedAtThePromptAndContinuedTheTerminalEchoesNothing)
{
    TempDir dir;
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    auto echoing = [&] {
        termios now {};
        tcgetattr(slave, &now);
        return (now.c_lflag & ECHO) != 0;
    };
    int report[2], control[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(control), 0);
    const std::string output = dir.path + "/Quendorix.ini";
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        std::signal(SIGTTOU, SIG_IGN);   // a shell may take the terminal back from the background
        const pid_t tool = fork();
        if (tool == 0) {
            setpgid(0, 0);
            tcsetpgrp(slave, getpid());
            std::signal(SIGTTOU, SIG_DFL);
            std::signal(SIGTSTP, SIG_DFL);
            std::signal(SIGCONT, SIG_DFL);
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                dup2(slave, fd);
            close(slave);
            close(master);
            ExecTool(WriteArgs({"--output", output}));
        }
        setpgid(tool, tool);
        tcsetpgrp(slave, tool);
        int status = 0;
        waitpid(tool, &status, WUNTRACED);
        const char stopped = WIFSTOPPED(status) ? 'S' : 'E';
        if (write(report[1], &stopped, 1) != 1 || stopped != 'S')
            _exit(1);
        char go = 0;
        if (read(control[0], &go, 1) != 1)
            _exit(1);
        tcsetpgrp(slave, tool);   // fg
        kill(-tool, SIGCONT);
        waitpid(tool, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
    }
    close(report[1]);
    close(control[0]);
    std::string shown;
    auto readShown = [&] {
        char buffer[256];
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, 0) == 1) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            shown.append(buffer, static_cast<size_t>(got));
        }
    };
    const bool prompted = WaitFor([&] {
        readShown();
        return Contains(shown, "Password: ") && !echoing();
    });
    EXPECT_TRUE(prompted) << shown;
    // Ctrl-Z, through the terminal as a user types it.
    ASSERT_EQ(write(master, "\x1a", 1), 1);
    char stopped = 0;
    pollfd fromShell{report[0], POLLIN, 0};
    ASSERT_EQ(poll(&fromShell, 1, 10000), 1);
    ASSERT_EQ(read(report[0], &stopped, 1), 1);
    EXPECT_EQ(stopped, 'S');
    EXPECT_TRUE(echoing()) << "stopped with the terminal's echo off";
    // The shell's own modes while it runs: echo on, and so at fg.
    termios modes {};
    tcgetattr(slave, &modes);
    modes.c_lflag |= ECHO;
    tcsetattr(slave, TCSANOW, &modes);
    ASSERT_EQ(write(control[1], "g", 1), 1);
    EXPECT_TRUE(WaitFor([&] { return !echoing(); })) << "continued with echo on";
    readShown();
    const size_t before = shown.size();
    ASSERT_EQ(write(master, "s3cretPassword\n", 15), 15);
    const int status = WaitBounded(shell);
    readShown();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << shown;
    // Nothing of the password; the prompt's line ends, once.
    EXPECT_EQ(shown.substr(before), "\r\n") << shown;
    EXPECT_NE(ReadFileText(output).find("[PASS];DB;"), std::string::npos);
    EXPECT_TRUE(echoing());
    close(report[0]);
    close(control[1]);
    close(master);
    close(slave);
}
