// Every number option of the probe: NaN, infinities, exponents and values
// past the documented bounds are bad usage, the bounds themselves are not.
#include "process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ProbeOptions, EveryNumberOptionRefusesWhatIsNoNumberOfItsRange)
{
    const std::string thousandDigits = "1" + std::string(400, '0');
    const std::vector<std::string> notNumbers = {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e3", "0x10", " 1",
                                                 "1,5", ""};
    const struct {
        const char* option;
        std::vector<std::string> pastTheBounds;
        std::vector<std::string> bounds;   // accepted
        std::vector<std::string> with = {};   // what the option needs beside it
    } cases[] = {
        {"-t", {"0", "0.0009", "3600.001", "-1", thousandDigits}, {"0.001", "3600"}},
        {"--wait", {"-1", "-0.001", "86400.001", thousandDigits}, {"0"}},
        {"--interval", {"0", "0.0009", "3600.001", "-1", thousandDigits}, {"0.001", "3600"}, {"--wait", "0.2"}},
        {"-w", {thousandDigits, "~:" + thousandDigits}, {"~:0", "10:20"}},
        {"-c", {thousandDigits}, {"@0:1"}},
        {"--clients-warning", {thousandDigits + ":"}, {"1:"}},
        {"--clients-critical", {"-" + thousandDigits}, {"5"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> refused = notNumbers;
        refused.insert(refused.end(), c.pastTheBounds.begin(), c.pastTheBounds.end());
        for (const std::string& value : refused) {
            SCOPED_TRACE(std::string(c.option) + " " + value.substr(0, 20));
            std::vector<std::string> argv{PINGBASE_PROBE_EXE, "/nonexistent/Quendorix.ini", c.option, value};
            argv.insert(argv.end(), c.with.begin(), c.with.end());
            const ProcessResult r = RunProcess(argv);
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.out.rfind("PINGBASE UNKNOWN - ", 0), 0u) << r.out;
            // Standard output only, the reason on the state line.
            EXPECT_GT(r.out.size(), std::string("PINGBASE UNKNOWN - \n").size()) << "bad usage says why";
            EXPECT_EQ(r.err, "");
        }
        for (const std::string& value : c.bounds) {
            SCOPED_TRACE(std::string(c.option) + " " + value + " is accepted");
            // The check itself then fails on the missing file, silently on standard error.
            std::vector<std::string> argv{PINGBASE_PROBE_EXE, "/nonexistent/Quendorix.ini", c.option, value};
            argv.insert(argv.end(), c.with.begin(), c.with.end());
            const ProcessResult r = RunProcess(argv);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.rfind("PINGBASE UNKNOWN - the settings file cannot be opened", 0), 0u) << r.out;
        }
    }
}

// "/?" is how Windows programs are asked for their help: the companions
// answer it with their --help, first or after a command or a settings file;
// pingbase's own command line stays as it is (a settings file named "/?").
TEST(CompanionOptions, SlashQuestionMarkAsksForTheHelp)
{
    const struct {
        const char* exe;
        std::vector<std::string> asked;
        std::vector<std::string> same;
    } cases[] = {
        {PINGBASE_SETTINGS_EXE, {"/?"}, {"--help"}},
        {PINGBASE_SETTINGS_EXE, {"write", "/?"}, {"write", "--help"}},
        {PINGBASE_SETTINGS_EXE, {"explain", "/?"}, {"explain", "--help"}},
        {PINGBASE_PROBE_EXE, {"/?"}, {"--help"}},
        {PINGBASE_PROBE_EXE, {"Quendorix.ini", "/?"}, {"--help"}},
        // The value of an option is no help word.
        {PINGBASE_SETTINGS_EXE, {"write", "--dsn", "/?"}, {"write", "--dsn", "Quendorix"}},
        {PINGBASE_EXE, {"/?"}, {"/nonexistent/Quendorix.ini"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked{c.exe}, same{c.exe};
        asked.insert(asked.end(), c.asked.begin(), c.asked.end());
        same.insert(same.end(), c.same.begin(), c.same.end());
        SCOPED_TRACE(asked.back());
        const ProcessResult a = RunProcess(asked, {}, "");
        const ProcessResult b = RunProcess(same, {}, "");
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(a.status, b.status);
    }
    EXPECT_NE(RunProcess({PINGBASE_SETTINGS_EXE, "/?"}).out.find("\nUsage: "), std::string::npos);
}
