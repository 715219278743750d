// The check sequence's settings step, observed as the companions observe
// it; the connect is refused, so no driver is needed.
#include "driver.h"
#include "process.h"
#include "sequence.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the hooks saw, and refuses the connect.
class Recorder : public CheckObserver {
public:
    std::vector<std::string> looked;
    std::vector<std::string> steps;
    std::string dataSource, login, password;

    bool Before(CheckStep step, const CheckOutcome&) override
    {
        steps.push_back("before " + Name(step));
        return step == CheckStep::Settings;
    }
    void After(CheckStep step, const CheckOutcome&) override
    {
        steps.push_back("after " + Name(step));
        if (step == CheckStep::Settings) {
            dataSource = ConnectSettings.dataSource;
            login = ConnectSettings.login;
            password = ConnectSettings.password;
        }
    }
    void Looked(const char* key, const LookupRecord& lookup) override
    {
        looked.push_back(std::string(key) + "=" + IniEntry.value + (lookup.trace.found ? "" : " (none)"));
    }

private:
    static std::string Name(CheckStep step)
    {
        return step == CheckStep::Settings ? "settings" : step == CheckStep::Connect ? "connect" : "other";
    }
};

bool AllZero(const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

// SQLSERVER names the data source, NET8 only when SQLSERVER gave nothing;
// each lookup is shown to the observer once, in pingbase's order.
TEST(CheckSequence, LooksUpInPingbasesOrder)
{
    const std::string rest = Entry("LOGIN", "scott") + Entry("PASS", "tiger");
    const struct {
        const char* why;
        std::string settings;
        const char* dataSource;
        bool consultedNet8;
        std::vector<std::string> looked;
    } cases[] = {
        {"SQLSERVER and NET8: SQLSERVER", Entry("SQLSERVER", "first") + Entry("NET8", "second") + rest, "first", false,
         {"SQLSERVER=first", "LOGIN=scott", "PASS=tiger"}},
        {"SQLSERVER alone", Entry("SQLSERVER", "first") + rest, "first", false,
         {"SQLSERVER=first", "LOGIN=scott", "PASS=tiger"}},
        {"NET8 alone", Entry("NET8", "second") + rest, "second", true,
         {"SQLSERVER= (none)", "NET8=second", "LOGIN=scott", "PASS=tiger"}},
        {"an empty SQLSERVER: NET8", Entry("SQLSERVER", "") + Entry("NET8", "second") + rest, "second", true,
         {"SQLSERVER=", "NET8=second", "LOGIN=scott", "PASS=tiger"}},
        {"neither", rest, "", true, {"SQLSERVER= (none)", "NET8= (none)", "LOGIN=scott", "PASS=tiger"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string path = dir.Write("Quendorix.ini", c.settings);
        Recorder recorder;
        const CheckOutcome outcome = RunCheckSteps(path.c_str(), Presence::Check, recorder);
        EXPECT_EQ(recorder.looked, c.looked);
        EXPECT_EQ(outcome.net8.consulted, c.consultedNet8);
        EXPECT_EQ(recorder.dataSource, c.dataSource);
        EXPECT_EQ(recorder.login, "scott");
        EXPECT_EQ(recorder.password, "tiger");
    }
}

// A refused connect does not run and fails as pingbase's connect fails; the
// plain texts are wiped on the way out, and no later step is begun.
TEST(CheckSequence, RefusedConnectEndsTheSequenceWiped)
{
    TempDir dir;
    const std::string path =
        dir.Write("Quendorix.ini", Entry("SQLSERVER", "qx") + Entry("LOGIN", "scott") + Entry("PASS", "tiger"));
    Recorder recorder;
    const CheckOutcome outcome = RunCheckSteps(path.c_str(), Presence::Check, recorder);
    EXPECT_EQ(recorder.steps,
              (std::vector<std::string>{"before settings", "after settings", "before connect", "after connect"}));
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(outcome.reached, CheckStep::Connect);
    EXPECT_EQ(outcome.connectStatus, -1);
    EXPECT_EQ(outcome.exitStatus, EXIT_CONNECT_FAILED);
    EXPECT_TRUE(AllZero(&ConnectSettings, sizeof ConnectSettings));
    EXPECT_TRUE(AllZero(IniEntry.value, sizeof IniEntry.value));
}

// The presence test inside the settings step: a missing file ends the
// sequence with pingbase's 97 and its errno, before any lookup.
TEST(CheckSequence, MissingFileEndsInTheSettingsStep)
{
    TempDir dir;
    Recorder recorder;
    const CheckOutcome outcome = RunCheckSteps((dir.path + "/absent.ini").c_str(), Presence::Check, recorder);
    EXPECT_TRUE(outcome.fileMissing);
    EXPECT_EQ(outcome.openError, ENOENT);
    EXPECT_EQ(outcome.exitStatus, EXIT_FILE_MISSING);
    EXPECT_TRUE(recorder.looked.empty());
    EXPECT_EQ(recorder.steps, (std::vector<std::string>{"before settings", "after settings"}));
}
