// What a server (or anyone between it and a client without TLS) can send:
// pingbase, pingbase-probe and explain --connect against a scripted server
// that refuses the password by quoting it, gives any SQLSTATE and message,
// and answers the count with any text.
#include "process.h"
#include "scripted_postgres.h"
#include "settings_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

const std::string kPassword = "S3cretPassw0rd!";
const std::string kWithheld = "the driver's message is withheld: it contains the password";
const std::string kCountFailed = "Read Count von Qxsystem.Qxs122Mnd Error: -1\n";

// The server, a data source that reaches it, and a settings file for it.
struct Scripted {
    explicit Scripted(const PostgresScript& script) : server(script)
    {
        dir.Write("odbc.ini", server.OdbcSection("pg_scripted"));
        dir.Write("odbcinst.ini", "");
        settings = dir.Write("Quendorix.ini", ConnectFile("pg_scripted", "qxuser", kPassword));
    }
    ProcessResult Run(const std::string& exe, std::vector<std::string> args) const
    {
        args.insert(args.begin(), exe);
        return RunProcess(args, {{"ODBCINI", dir.path + "/odbc.ini"}, {"ODBCSYSINI", dir.path}, {"PINGBASE_KEY", UNSET}},
                          "", "", 60);
    }
    ProcessResult Probe(const std::string& format) const
    {
        return Run(PINGBASE_PROBE_EXE, {settings, "--format", format});
    }
    ScriptedPostgres server;
    TempDir dir;
    std::string settings;
};

PostgresScript RefusedLogin(const std::string& message)
{
    PostgresScript script;
    script.loginState = "28P01";
    script.loginMessage = message;
    return script;
}

PostgresScript FailedCount(const std::string& state, const std::string& message)
{
    PostgresScript script;
    script.countState = state;
    script.countMessage = message;
    return script;
}

// The plugin's one line: the text, then the bar and the performance data.
void ExpectOnePluginLine(const std::string& out)
{
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_NE(out.find(" | time="), std::string::npos) << out;
}

void ExpectPromtoolAccepts(const std::string& metrics)
{
    const ProcessResult check = RunProcess({"promtool", "check", "metrics"}, {}, metrics);
    EXPECT_EQ(check.status, 0) << check.out << check.err << metrics;
}

} // namespace

TEST(ScriptedServer, APasswordQuotedBackIsNeverPrinted)
{
    const Scripted s(RefusedLogin("password authentication failed, you sent " + kPassword));
    ASSERT_NE(s.server.Port(), 0);
    const ProcessResult plugin = s.Probe("plugin");
    EXPECT_EQ(plugin.status, 2);
    EXPECT_NE(plugin.out.find("login failed on data source pg_scripted"), std::string::npos) << plugin.out;
    EXPECT_NE(plugin.out.find(": " + kWithheld + " | "), std::string::npos) << plugin.out;
    const ProcessResult json = s.Probe("json");
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["stage"], "login");
    EXPECT_EQ(j["message"], kWithheld);
    const ProcessResult explain = s.Run(PINGBASE_SETTINGS_EXE, {"explain", s.settings, "--connect"});
    EXPECT_NE(explain.out.find("[connect] SQLSTATE 08001"), std::string::npos) << explain.out;
    EXPECT_NE(explain.out.find(kWithheld + "\n"), std::string::npos) << explain.out;
    const std::vector<ProcessResult> runs = {plugin, json, s.Probe("prometheus"), explain,
                                             s.Run(PINGBASE_EXE, {s.settings}), s.Run(PINGBASE_EXE, {s.settings, "/D"})};
    for (const ProcessResult& r : runs) {
        EXPECT_EQ(r.out.find(kPassword), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(kPassword), std::string::npos) << r.err;
    }
}

// psqlODBC cuts its messages at a size of its own: a password that stands
// across that cut leaves its first characters at the message's end, which
// explain (the whole message) must not show.
TEST(ScriptedServer, APasswordAcrossTheDriversCutShowsNoneOfIt)
{
    const auto shown = [](const ProcessResult& r) {
        const size_t at = r.out.find("native 101: ");
        return at == std::string::npos ? std::string() : r.out.substr(at + 12, r.out.find('\n', at) - at - 12);
    };
    // psqlODBC's 512 bytes after unixODBC's "[unixODBC]".
    const size_t driversCut = 522;
    const Scripted uncut(RefusedLogin(std::string(2000, 'x')));
    const std::string longest = shown(uncut.Run(PINGBASE_SETTINGS_EXE, {"explain", uncut.settings, "--connect"}));
    // A message this long is shown less the password's length but one, whatever its text.
    EXPECT_EQ(longest.size(), driversCut - (kPassword.size() - 1)) << longest;
    const size_t fatal = longest.find("FATAL:  ");   // the driver's words before the server's
    ASSERT_NE(fatal, std::string::npos) << longest;
    const size_t before = fatal + 8;
    PostgresScript script = RefusedLogin(std::string(driversCut - before - 8, 'x'));
    script.loginQuotesPassword = true;   // its first 8 characters before the cut
    const Scripted s(script);
    const std::string message = shown(s.Run(PINGBASE_SETTINGS_EXE, {"explain", s.settings, "--connect"}));
    // The ports differ, of five digits each.
    EXPECT_EQ(message.size(), longest.size()) << message;
    EXPECT_EQ(message.substr(before), std::string(message.size() - before, 'x')) << message;
}

TEST(ScriptedServer, AMessageWithoutThePasswordIsShown)
{
    const Scripted s(RefusedLogin("password authentication failed for user \"qxuser\""));
    const nlohmann::json j = nlohmann::json::parse(s.Probe("json").out);
    EXPECT_EQ(j["stage"], "login");
    const std::string message = j["message"];
    EXPECT_NE(message.find("password authentication failed for user \"******\""), std::string::npos) << message;
}

TEST(ScriptedServer, AnySqlStateKeepsEveryFormatWhole)
{
    const struct {
        const char* why;
        std::string state;
        std::string shown;
    } cases[] = {
        {"a standard SQLSTATE as it is", "42501", "42501"},
        {"a quote, a line feed, a brace and a backslash", "A\"\n}\\", "A\\x22\\x0A\\x7D\\x5C"},
        {"bytes that are not UTF-8, a bar and a line feed", "\xff\xfe|x\n", "\\xFF\\xFE\\x7C\\x78\\x0A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Scripted s(FailedCount(c.state, "refused"));
        const ProcessResult plugin = s.Probe("plugin");
        ExpectOnePluginLine(plugin.out);
        EXPECT_NE(plugin.out.find("(SQLSTATE " + c.shown + ", native "), std::string::npos) << plugin.out;
        const nlohmann::json j = nlohmann::json::parse(s.Probe("json").out);
        EXPECT_EQ(j["sqlState"], c.shown);
        const ProcessResult prometheus = s.Probe("prometheus");
        ExpectPromtoolAccepts(prometheus.out);
        std::string label;
        for (char ch : c.shown)
            label += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        EXPECT_NE(prometheus.out.find("sqlstate=\"" + label + "\"} 1\n"), std::string::npos) << prometheus.out;
        const ProcessResult explain = s.Run(PINGBASE_SETTINGS_EXE, {"explain", s.settings, "--connect"});
        EXPECT_NE(explain.out.find("] SQLSTATE " + c.shown + ", native "), std::string::npos) << explain.out;
    }
}

TEST(ScriptedServer, CharactersThatMoveOrHideTextAreShownEscaped)
{
    const struct {
        const char* why;
        std::string raw;
        std::string shown;
    } cases[] = {
        {"line separator", "\xE2\x80\xA8", "\\u2028"},
        {"paragraph separator", "\xE2\x80\xA9", "\\u2029"},
        {"left-to-right embedding", "\xE2\x80\xAA", "\\u202A"},
        {"right-to-left override", "\xE2\x80\xAE", "\\u202E"},
        {"left-to-right isolate", "\xE2\x81\xA6", "\\u2066"},
        {"pop directional isolate", "\xE2\x81\xA9", "\\u2069"},
        {"a C1 control: next line", "\xC2\x85", "\\u0085"},
        {"a byte that starts no UTF-8 sequence", "\xFF", "\\xFF"},
        {"a sequence cut short", "\xE2\x80", "\\xE2\\x80"},
        {"an overlong form of the slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Scripted s(FailedCount("XX000", "before" + c.raw + "after \xC3\xA4"));
        const ProcessResult plugin = s.Probe("plugin");
        ExpectOnePluginLine(plugin.out);
        EXPECT_EQ(plugin.out.find(c.raw), std::string::npos) << plugin.out;
        // Other characters stay what they are.
        EXPECT_NE(plugin.out.find("before" + c.shown + "after \xC3\xA4"), std::string::npos) << plugin.out;
        const nlohmann::json j = nlohmann::json::parse(s.Probe("json").out);
        EXPECT_NE(j["message"].get<std::string>().find("before" + c.shown + "after"), std::string::npos);
        const ProcessResult explain = s.Run(PINGBASE_SETTINGS_EXE, {"explain", s.settings, "--connect"});
        EXPECT_NE(explain.out.find("before" + c.shown + "after"), std::string::npos) << explain.out;
    }
}

TEST(ScriptedServer, ACountThatIsNotAWholeNumberIsAFailedCount)
{
    const struct {
        const char* why;
        std::string value;
        bool null;
        long long clients;   // -1: a failed count
    } cases[] = {
        {"a count as servers send it", "3", false, 3},
        {"a count beyond 32 bits", "5000000000", false, 5000000000LL},
        {"the largest count of 64 bits", "9223372036854775807", false, 9223372036854775807LL},
        {"letters read as 0 by the driver", "abc", false, -1},
        {"an empty text read as 0 by the driver", "", false, -1},
        {"a fraction read as 3 by the driver", "3.7", false, -1},
        {"past 64 bits, read as the largest number by the driver", "99999999999999999999", false, -1},
        {"a negative count", "-1", false, -1},
        {"NULL", "", true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PostgresScript script;
        script.countValue = c.value;
        script.countNull = c.null;
        const Scripted s(script);
        const ProcessResult pingbase = s.Run(PINGBASE_EXE, {s.settings});
        const nlohmann::json j = nlohmann::json::parse(s.Probe("json").out);
        if (c.clients < 0) {
            EXPECT_EQ(pingbase.out, kCountFailed);
            EXPECT_EQ(pingbase.status, 255);
            EXPECT_EQ(j["stage"], "count");
            EXPECT_EQ(j["pingbaseStatus"], 255);
            EXPECT_EQ(s.Probe("plugin").status, 2);
        } else {
            EXPECT_EQ(pingbase.out, "Check DB - Connect OK (Mandant: " + std::to_string(c.clients)
                                        + ")\n************************************************************\n");
            EXPECT_EQ(pingbase.status, 100);
            EXPECT_EQ(j["clients"], c.clients);
        }
    }
}
