// An attempt's result crosses from the child to the probe as a line: every
// field must come back as it went, or a report of --wait differs from one
// without it.
#include "attempt.h"
#include "process.h"
#include "report.h"
#include "settings_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

TEST(ProbeAttempt, AResultComesBackAsItWent)
{
    CheckResult r;
    r.stage = Stage::Driver;
    r.fileUnreadable = true;
    r.problem = "p";
    r.dataSource = "qx \xC3\xA9";
    r.user = "u";
    r.secretInSettings = true;
    r.clients = 1234567890123;
    r.sqlState = "IM002";
    r.native = -7;
    r.message = "m\\n";
    r.connectRan = true;
    r.countRan = true;
    r.connectSeconds = 0.25;
    r.countSeconds = 0.5;
    r.totalSeconds = 1.5;
    r.pingbaseStatus = 99;
    r.lookedUp = true;
    r.lookup = {"qx", true, true, "/u", "/s", "/d", "drv", "lib.so", true, true, "/odbc/lib.so", "32-bit", true,
                "SQL Server", true, true, "libodbcinst.so.2: cannot open shared object file"};
    r.timedOut = true;
    r.timeoutSeconds = 3;
    r.step = Step::Count;
    r.reason = "Permission denied (running as nagios)";
    r.records = {{"connect", "08001", 101, "a\nb"}, {"timeout", "01S00", 0, ""}};
    CheckResult back;
    ASSERT_TRUE(DecodeResult(EncodeResult(r), &back));
    EXPECT_EQ(EncodeResult(back), EncodeResult(r));
    EXPECT_EQ(back.stage, Stage::Driver);
    EXPECT_EQ(back.step, Step::Count);
    EXPECT_EQ(back.clients, 1234567890123);
    EXPECT_EQ(back.lookup.driverLibrary, "lib.so");
    EXPECT_TRUE(back.lookup.driverLibraryBare);
    EXPECT_EQ(back.lookup.driverLibraryLoaded, "/odbc/lib.so");
    EXPECT_EQ(back.lookup.unavailable, "libodbcinst.so.2: cannot open shared object file");
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records[0].text, "a\nb");
    EXPECT_EQ(back.records[1].sqlState, "01S00");
}

// A line the child did not finish, or one that is not its report, is
// refused: the parent then judges the attempt by how the child ended.
TEST(ProbeAttempt, ALineThatIsNoWholeReportIsRefused)
{
    CheckResult r;
    r.records = {{"connect", "08001", 101, "a"}};
    const std::string whole = EncodeResult(r);
    const auto without = [&whole](const std::string& field) {
        nlohmann::json j = nlohmann::json::parse(whole);
        j.erase(field);
        return j.dump();
    };
    const auto with = [&whole](const nlohmann::json::json_pointer& at, const nlohmann::json& value) {
        nlohmann::json j = nlohmann::json::parse(whole);
        j[at] = value;
        return j.dump();
    };
    const std::string refused[] = {
        "not json",
        "{\"stage\":1}",                                       // one field of many
        whole.substr(0, whole.size() / 2),                     // cut where the child ended
        without("step"),                                       // the last field listed
        without("lookup"),                                     // a nested record
        with("/lookup/name"_json_pointer, nullptr),            // a nested field of another type
        with("/records/0/native"_json_pointer, "101"),         // a diagnostic's number as text
    };
    for (const std::string& line : refused) {
        CheckResult back;
        EXPECT_FALSE(DecodeResult(line, &back)) << line;
    }
}

namespace {

// What the child said: on its channel, and on its standard output.
struct Said {
    int status = -1;
    std::string channel;
    std::string out;
};

// The child's side in this process, its channel a pipe of the test's own
// (or channelArgument where it is given).
Said RunChildSide(const std::string& path, const char* seconds, const char* user, const char* lookups,
                  const char* channelArgument = nullptr)
{
    Said said;
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe";
        return said;
    }
    testing::internal::CaptureStdout();
    said.status = RunAttemptChild(path, seconds, user, lookups,
                                  channelArgument != nullptr ? channelArgument : std::to_string(channel[1]));
    said.out = testing::internal::GetCapturedStdout();
    close(channel[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        said.channel.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    return said;
}

} // namespace

// The child's arguments come from the parent only: any word it does not
// know, or a channel that is no pipe, is refused before a check runs or a
// line is said.
TEST(ProbeAttempt, TheChildRefusesArgumentsItDoesNotKnow)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", "");
    const int regular = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(regular, 0);
    const std::string regularChannel = std::to_string(regular);
    const struct {
        const char* why;
        const char* seconds;
        const char* user;
        const char* lookups;
        const char* channel;   // null: a pipe
    } cases[] = {
        {"seconds that are no number", "soon", "mask-user", "no-lookups", nullptr},
        {"an unknown user word", "1", "hide-user", "no-lookups", nullptr},
        {"an unknown lookups word", "1", "mask-user", "some-lookups", nullptr},
        {"a channel that is no number", "1", "mask-user", "no-lookups", "3x"},
        {"a channel that is not open", "1", "mask-user", "no-lookups", "999"},
        {"a channel that is a file, not a pipe", "1", "mask-user", "no-lookups", regularChannel.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Said said = RunChildSide(path, c.seconds, c.user, c.lookups, c.channel);
        EXPECT_NE(said.status, 0);
        EXPECT_EQ(said.channel, "");
        EXPECT_EQ(said.out, "");
    }
    close(regular);
    // The words it knows run the check and say its result on the channel,
    // nothing on its standard output.
    const Said said = RunChildSide(path, "1", "show-user", "lookups");
    EXPECT_EQ(said.status, 0);
    EXPECT_EQ(said.channel.rfind("starting ", 0), 0u) << said.channel;
    EXPECT_NE(said.channel.find("\nresult "), std::string::npos) << said.channel;
    EXPECT_EQ(said.out, "");
}

// A deadline that cannot be armed before a step (no thread or timer to be
// had, no room for its report) is the probe's own failure, UNKNOWN with the
// reason whatever -t's state: the step is never made, and no timeout is
// reported for a deadline that never ran (with -t 10:ok that said OK).
TEST(ProbeAttempt, ADeadlineThatCannotBeArmedIsTheProbesOwnFailure)
{
    TempDir dir;
    const std::string path = dir.Write("Quendorix.ini", ConnectFile("qxdsn", "qxuser", "pw"), 0600);
    const struct {
        const char* why;
        int refusedArm;              // the arming that fails: 1 the settings file's read, 2 the connect
        Step step;
        const char* dataSource;      // what the check had read by then
    } cases[] = {
        {"before the settings file is read", 1, Step::Settings, ""},
        {"before the connect, the file read", 2, Step::Connect, "qxdsn"},
    };
    ProbeOptions options;
    options.timeoutState = STATE_OK;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int arms = 0, disarms = 0;
        AttemptPlan plan;
        plan.deadline = Clock::now() + std::chrono::seconds(10);
        plan.arm = [&](double, const CheckResult&, std::string* whyNot) {
            if (++arms < c.refusedArm)
                return true;
            *whyNot = "cannot arm the deadline of -t: Resource temporarily unavailable";
            return false;
        };
        plan.disarm = [&disarms] { ++disarms; };
        const CheckResult r = RunCheck(path, plan);
        EXPECT_EQ(arms, c.refusedArm);
        EXPECT_EQ(disarms, c.refusedArm - 1);
        EXPECT_EQ(r.stage, Stage::Probe);
        EXPECT_EQ(r.step, c.step);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.connectRan);
        EXPECT_EQ(r.dataSource, c.dataSource);
        EXPECT_EQ(StateOf(options, r), STATE_UNKNOWN);
        EXPECT_EQ(PluginText(options, r),
                  "the check could not be made: cannot arm the deadline of -t: Resource temporarily unavailable");
    }
}
