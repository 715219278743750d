// The prtg format against the EXE/Script Advanced sensor's documented
// rules: one JSON document {"prtg":{"result":[...],"text":...}} or
// {"prtg":{"error":1,"text":...}}, each result a channel with a unique
// name, a value and a unit of the documented set, a value with decimals
// only where Float is 1, limits in effect only with LimitMode 1, at most 50
// channels, a message of at most 2,000 characters (PRTG's manual, Custom
// Sensors: the text element; beyond that PRTG cuts it off, as PrtgXml's
// Text documentation says too), counted here as a Windows program counts
// them, in UTF-16 units.
#include "counted_result.h"
#include "probe_support.h"
#include "report.h"
#include "settings_text.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

// The channel elements the documentation lists, in lower case (PRTG reads
// their names in any case).
const std::set<std::string> kElements = {
    "channel", "value", "unit", "customunit", "speedsize", "volumesize", "speedtime", "mode", "float", "decimalmode",
    "warning", "showchart", "showtable", "limitmaxerror", "limitmaxwarning", "limitminwarning", "limitminerror",
    "limiterrormsg", "limitwarningmsg", "limitmode", "valuelookup", "notifychanged"};
const std::set<std::string> kUnits = {"BytesBandwidth", "BytesMemory", "BytesDisk", "Temperature", "Percent",
                                      "TimeResponse", "TimeSeconds", "Custom",    "Count",       "CPU",
                                      "BytesFile",      "SpeedDisk",   "SpeedNet",  "TimeHours"};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Characters of a UTF-8 text in UTF-16 units (one beyond U+FFFF is two);
// -1 for one that is not UTF-8.
long Characters(const std::string& text)
{
    long characters = 0;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || at + length > text.size())
            return -1;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return -1;
        at += length;
        characters += length == 4 ? 2 : 1;
    }
    return characters;
}

// Every rule above; a failure names the rule. The sensor's status as PRTG
// would set it from the limits: "ok", "warning", "down", or "error" for
// the error form.
std::string CheckDocument(const std::string& out)
{
    const nlohmann::json document = ParseJson(out);
    EXPECT_TRUE(document.is_object() && document.size() == 1 && document.contains("prtg")) << out;
    const nlohmann::json& prtg = document.value("prtg", nlohmann::json::object());
    EXPECT_TRUE(prtg.contains("text") && prtg["text"].is_string()) << out;
    const std::string text = prtg.value("text", "");
    EXPECT_GE(Characters(text), 1) << "not UTF-8 or empty: " << out;
    EXPECT_LE(Characters(text), 2000) << out;
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        << out;
    if (prtg.contains("error")) {
        EXPECT_EQ(prtg["error"], 1);
        EXPECT_EQ(prtg.size(), 2u) << out;
        return "error";
    }
    const nlohmann::json& result = prtg.value("result", nlohmann::json::array());
    EXPECT_TRUE(result.is_array() && !result.empty() && result.size() <= 50) << out;
    std::set<std::string> names;
    std::string status = "ok";
    for (const nlohmann::json& channel : result) {
        for (const auto& member : channel.items())
            EXPECT_EQ(kElements.count(Lower(member.key())), 1u) << member.key();
        EXPECT_TRUE(channel["channel"].is_string() && !channel["channel"].get<std::string>().empty()) << out;
        EXPECT_TRUE(names.insert(channel.value("channel", "")).second) << "twice: " << channel;
        EXPECT_TRUE(channel["value"].is_number()) << channel;
        EXPECT_EQ(kUnits.count(channel.value("unit", "")), 1u) << channel;
        if (channel["value"].is_number_float()) {
            EXPECT_EQ(channel.value("Float", 0), 1) << "decimals in an integer channel: " << channel;
        }
        for (const char* limit : {"LimitMaxError", "LimitMaxWarning", "LimitMinWarning", "LimitMinError"})
            EXPECT_TRUE(!channel.contains(limit) || (channel[limit].is_number() && channel.contains("LimitMode")))
                << limit << ": " << channel;
        if (channel.value("LimitMode", 0) != 1)
            continue;
        const double value = channel["value"].get<double>();
        const auto over = [&](const char* name) { return channel.contains(name) && value > channel[name].get<double>(); };
        const auto under = [&](const char* name) { return channel.contains(name) && value < channel[name].get<double>(); };
        if (over("LimitMaxError") || under("LimitMinError"))
            status = "down";
        else if ((over("LimitMaxWarning") || under("LimitMinWarning")) && status == "ok")
            status = "warning";
    }
    return status;
}

nlohmann::json Channel(const std::string& out, const std::string& name)
{
    const nlohmann::json document = ParseJson(out);
    for (const nlohmann::json& channel : document["prtg"]["result"])
        if (channel["channel"] == name)
            return channel;
    return nullptr;
}

} // namespace

// The checker itself: documents the rules allow and documents they refuse.
TEST(PrtgDocument, TheCheckerFollowsTheRules)
{
    EXPECT_EQ(CheckDocument("{\"prtg\":{\"result\":[{\"channel\":\"a\",\"value\":1,\"unit\":\"Count\"}],\"text\":\"t\"}}\n"), "ok");
    EXPECT_EQ(CheckDocument("{\"prtg\":{\"error\":1,\"text\":\"t\"}}\n"), "error");
    EXPECT_EQ(CheckDocument("{\"prtg\":{\"result\":[{\"channel\":\"a\",\"value\":3,\"unit\":\"Count\",\"LimitMode\":1,"
                            "\"LimitMaxError\":2}],\"text\":\"t\"}}\n"),
              "down");
    const char* const refused[] = {
        "{\"prtg\":{\"result\":[{\"channel\":\"a\",\"value\":1.5,\"unit\":\"Count\"}],\"text\":\"t\"}}\n",
        "{\"prtg\":{\"result\":[{\"channel\":\"a\",\"value\":1,\"unit\":\"Seconds\"}],\"text\":\"t\"}}\n",
        "{\"prtg\":{\"result\":[{\"channel\":\"a\",\"value\":1,\"unit\":\"Count\",\"Colour\":1}],\"text\":\"t\"}}\n",
        ("{\"prtg\":{\"result\":[{\"channel\":\"a\",\"value\":1,\"unit\":\"Count\"},{\"channel\":\"a\",\"value\":1,"
         "\"unit\":\"Count\"}],\"text\":\"t\"}}\n"),
    };
    for (const char* document : refused) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            CheckDocument(document);
        }
        EXPECT_GT(failures.size(), 0) << document;
    }
}

// The state channel makes PRTG show the state every format has; the
// thresholds are the figures' limits, in the channel's unit.
TEST(PrtgDocument, StatesAndLimits)
{
    const struct {
        const char* why;
        const char* timeWarning;
        const char* clientsCritical;
        CheckResult result;
        const char* status;
        int state;
    } cases[] = {
        {"no thresholds", nullptr, nullptr, Counted(3, 0.5), "ok", 0},
        {"the time over its warning", "~:0.25", nullptr, Counted(3, 0.5), "warning", 1},
        {"too few clients", nullptr, "5:", Counted(3, 0.5), "down", 2},
        {"an @ range has no limit, the state still says it", "@0:1", nullptr, Counted(3, 0.5), "warning", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProbeOptions options;
        options.format = Format::Prtg;
        if (c.timeWarning)
            ParseRange(c.timeWarning, &options.timeWarning, nullptr);
        if (c.clientsCritical)
            ParseRange(c.clientsCritical, &options.clientsCritical, nullptr);
        const std::string out = PrtgReport(options, c.result);
        EXPECT_EQ(CheckDocument(out), c.status) << out;
        EXPECT_EQ(Channel(out, "State")["value"], c.state);
        EXPECT_EQ(ExitStatus(options, c.result), 0);
    }
    ProbeOptions options;
    ParseRange("~:0.25", &options.timeWarning, nullptr);
    ParseRange("10", &options.timeCritical, nullptr);
    ParseRange("1:", &options.clientsWarning, nullptr);
    const std::string out = PrtgReport(options, Counted(3, 0.5));
    EXPECT_EQ(Channel(out, "Total time"),
              nlohmann::json::parse("{\"channel\":\"Total time\",\"value\":500.0,\"unit\":\"TimeResponse\",\"Float\":1,"
                                    "\"DecimalMode\":\"All\",\"LimitMaxWarning\":250.0,\"LimitMaxError\":10000.0,"
                                    "\"LimitMode\":1}"));
    EXPECT_EQ(Channel(out, "Clients"),
              nlohmann::json::parse("{\"channel\":\"Clients\",\"value\":3,\"unit\":\"Count\",\"LimitMinWarning\":1.0,"
                                    "\"LimitMode\":1}"));
    EXPECT_EQ(Channel(out, "Connect time")["value"], 250.0);
    EXPECT_FALSE(Channel(out, "Connect time").contains("LimitMode"));
    EXPECT_EQ(Channel(out, "State"),
              nlohmann::json::parse("{\"channel\":\"State\",\"value\":1,\"unit\":\"Custom\",\"CustomUnit\":\"state\","
                                    "\"LimitMode\":1,\"LimitMaxWarning\":0,\"LimitMaxError\":1,\"LimitWarningMsg\":"
                                    "\"warning\",\"LimitErrorMsg\":\"critical or unknown\"}"));
    // With --wait the attempts, and the time is the whole wait.
    options.waitSeconds = 5;
    CheckResult waited = Counted(3, 0.5);
    waited.attempts = 4;
    waited.waitedSeconds = 3.5;
    const std::string wait = PrtgReport(options, waited);
    EXPECT_EQ(Channel(wait, "Attempts"), nlohmann::json::parse("{\"channel\":\"Attempts\",\"value\":4,\"unit\":\"Count\"}"));
    EXPECT_EQ(Channel(wait, "Total time")["value"], 3500.0);
    EXPECT_EQ(CheckDocument(wait), "warning");
}

// Hostile text in the message: still one document within the rules, the
// stage named first, the message cut at 2,000 characters, never inside a
// character.
TEST(PrtgDocument, HostileAndLongText)
{
    CheckResult result = Counted(0, 0.2);
    result.stage = Stage::Login;
    result.step = Step::Connect;
    result.countRan = false;
    result.dataSource = "qx\"|\\n\\x01";
    result.message = "Access denied for user 'a\"b' \xC3\xA4 <script>" + std::string(3000, 'z') + "\xC3\xA4";
    const std::string out = PrtgReport(ProbeOptions{}, result);
    EXPECT_EQ(CheckDocument(out), "down");
    const std::string text = ParseJson(out)["prtg"]["text"];
    EXPECT_EQ(text.rfind("stage login: login failed on data source qx\"/\\n\\x01", 0), 0u) << text;
    EXPECT_EQ(Characters(text), 2000);
    EXPECT_EQ(ParseJson(out)["prtg"]["result"].size(), 3u) << "state, time, connect";
    // Characters beyond U+FFFF count two: the cut keeps each whole, within
    // 2,000 units whichever way the stage's words leave the count.
    std::string faces;
    for (int i = 0; i < 1500; ++i)
        faces += "\xF0\x9F\x98\x80";
    for (const std::string& before : {std::string(), std::string("x")}) {
        result.message = before + faces;
        const std::string cut = ParseJson(PrtgReport(ProbeOptions{}, result))["prtg"]["text"];
        EXPECT_GE(Characters(cut), 1999) << before;
        EXPECT_LE(Characters(cut), 2000) << before;
        EXPECT_EQ(cut.find("\xEF\xBF\xBD"), std::string::npos) << "a character cut in two";
    }
    // A report that checked nothing is the error form.
    EXPECT_EQ(CheckDocument(UsageReport(Format::Prtg, "bad \"option\"\n\xFF")), "error");
}

// Against the real servers, one sensor per settings file: success, a
// refused login of a hostile user, a server down, a timeout; exit 0 with
// the state in the document. Several files and bad usage: the error form.
TEST(PrtgProbe, EveryOutcomeOfTheRealServers)
{
    ProbeServers servers;
    ASSERT_FALSE(servers.env["PG_PORT"].empty()) << "the database servers were not started";
    const struct {
        const char* file;
        std::string settings;
        const char* status;
        const char* text;
        std::set<std::string> channels;
    } cases[] = {
        {"ok \"quoted\" | bar.ini", servers.Pg(), "ok", "3 clients, data source pg_ok, user ",
         {"State", "Total time", "Connect time", "Count time", "Clients"}},
        {"login\nfeed\xFF.ini", ConnectFile("my_ok", "qx\"|<b>user", "wrong-password"), "down",
         "stage login: login failed on data source my_ok, user qx\"/<b>user (SQLSTATE 28000, native 1045): "
         "[unixODBC][ma-",
         {"State", "Total time", "Connect time"}},
        {"down.ini", servers.Pg("pg_down"), "down", "stage network: server not reachable on data source pg_down, user ",
         {"State", "Total time", "Connect time"}},
        {"silent.ini", ConnectFile("pg_silent", "u", "p"), "down",
         "stage timeout: timeout in the connect on data source pg_silent, user u: no answer within 1.000 s",
         {"State", "Total time", "Connect time"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ProcessResult r = RunProbe({servers.Settings(c.file, c.settings), "--format", "prtg", "-t", "1", "--show-user"},
                                         servers.OdbcEnv());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(CheckDocument(r.out), c.status) << r.out;
        const std::string text = ParseJson(r.out)["prtg"]["text"];
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        std::set<std::string> channels;
        const nlohmann::json document = ParseJson(r.out);
        for (const nlohmann::json& channel : document["prtg"]["result"])
            channels.insert(channel["channel"].get<std::string>());
        EXPECT_EQ(channels, c.channels);
    }
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{servers.Settings("a.ini", servers.Pg()), servers.Settings("b.ini", servers.Pg()),
                                      "--format", "prtg"},
             {servers.Settings("a.ini", servers.Pg()), "--format", "prtg", "--bogus"},
             {servers.Settings("a.ini", servers.Pg()), "--format", "prtg", "--label", "a=b"}}) {
        const ProcessResult r = RunProbe(args, servers.OdbcEnv());
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(CheckDocument(r.out), "error") << r.out;
        EXPECT_EQ(r.err, "");
    }
}
