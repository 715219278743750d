// An attempt's result crosses from the child to the probe as a line: every
// field must come back as it went, or a report of --wait differs from one
// without it.
#include "attempt.h"

#include <gtest/gtest.h>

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
    r.lookup = {"qx", true, true, "/u", "/s", "/d", "drv", "/lib.so", true, "32-bit", true, "SQL Server", true, true,
                "libodbcinst.so.2: cannot open shared object file"};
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
    EXPECT_EQ(back.lookup.driverLibrary, "/lib.so");
    EXPECT_EQ(back.lookup.unavailable, "libodbcinst.so.2: cannot open shared object file");
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records[0].text, "a\nb");
    EXPECT_EQ(back.records[1].sqlState, "01S00");
    EXPECT_FALSE(DecodeResult("{\"stage\":1}", &back));
    EXPECT_FALSE(DecodeResult("not json", &back));
}
