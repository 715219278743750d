// The formats' own rules, on results made by hand: escaping, replaced
// bytes, numbers that never turn scientific.
#include "numbers.h"
#include "report.h"
#include "version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <iomanip>
#include <limits>
#include <string>

TEST(ProbeReport, PrometheusEscapesLabelValues)
{
    ProbeOptions options;
    CheckResult result;
    result.stage = Stage::Count;
    result.step = Step::Count;
    result.sqlState = "a\"b\\c\nd";
    const std::string text = PrometheusReport(options, {result}, 1.5);
    EXPECT_NE(text.find("pingbase_check_failure_info{stage=\"count\",phase=\"count\",sqlstate=\"a\\\"b\\\\c\\\\nd\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\npingbase_last_check_timestamp_seconds 1.500\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("pingbase_clients"), std::string::npos);
    EXPECT_NE(text.find("\npingbase_check_attempts 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

// Every label value is shown as the plugin line shows foreign text (then
// escaped as the exposition format wants): a settings path, a --label, a
// data source.
TEST(ProbeReport, PrometheusLabelsShowWhatOtherFormatsShow)
{
    const struct {
        const char* why;
        std::string raw;
        std::string label;   // as the exposition text carries it
    } cases[] = {
        {"a byte that is not UTF-8 keeps its value, so two such paths stay apart", "/q/\xFF.ini", "/q/\\\\xFF.ini"},
        {"and another", "/q/\xFE.ini", "/q/\\\\xFE.ini"},
        {"a raw CR would move a terminal's cursor", "a\rb", "a\\\\rb"},
        {"a line feed", "a\nb", "a\\\\nb"},
        {"ESC starts a terminal's sequence", "a\x1B[2Jb", "a\\\\x1B[2Jb"},
        {"U+009B does too", "a\xC2\x9B" "2Jb", "a\\\\u009B2Jb"},
        {"U+202E turns the text after it", "a\xE2\x80\xAE" "b", "a\\\\u202Eb"},
        {"a backslash and a quote", "a\\\"b", "a\\\\\\\"b"},
        {"UTF-8 as it is", "f\xC3\xBCr", "f\xC3\xBCr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProbeOptions options;
        options.showUser = true;
        options.labels = {{"site", c.raw}};
        CheckResult result;
        result.settingsFile = c.raw;
        result.dataSource = c.raw;
        result.user = c.raw;
        const std::string text = PrometheusReport(options, {result}, 0);
        const std::string identity = "settings=\"" + c.label + "\",site=\"" + c.label + "\"";
        EXPECT_NE(text.find("\npingbase_up{" + identity + "} 1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\npingbase_info{" + identity + ",data_source=\"" + c.label + "\",user=\"" + c.label
                            + "\"} 1\n"),
                  std::string::npos)
            << text;
    }
}

// An instance's labels on pingbase_up and pingbase_state are its settings
// file and the operator's labels, whatever its state: what the state
// changes goes to pingbase_info and pingbase_check_failure_info.
TEST(ProbeReport, PrometheusInstanceKeepsItsLabelsInEveryState)
{
    ProbeOptions options;
    options.showUser = true;
    options.labels = {{"environment", "prod"}};
    const std::string identity = "{settings=\"/etc/q/Q.ini\",environment=\"prod\"}";
    CheckResult up;
    up.settingsFile = "/etc/q/Q.ini";
    up.dataSource = "qx";
    up.user = "qxuser";
    CheckResult unreadable = up;   // as check.cpp leaves it: nothing read
    unreadable.dataSource.clear();
    unreadable.user.clear();
    unreadable.stage = Stage::Settings;
    unreadable.fileUnreadable = true;
    unreadable.reason = "Permission denied (running as nagios)";
    CheckResult login = up;
    login.stage = Stage::Login;
    login.step = Step::Connect;
    login.sqlState = "28000";
    CheckResult hung = unreadable;   // a deadline in the settings file's read
    hung.fileUnreadable = false;
    hung.reason.clear();
    hung.stage = Stage::Timeout;
    hung.timedOut = true;
    const struct {
        const char* why;
        CheckResult result;
        const char* up;
        const char* info;      // pingbase_info's own labels
        const char* failure;   // pingbase_check_failure_info's own labels, "" for none
    } cases[] = {
        {"connected and counted", up, "1", ",data_source=\"qx\",user=\"qxuser\"", ""},
        {"the file unread: no data source, the reason with the failure", unreadable, "0", "",
         ",stage=\"settings\",phase=\"settings\",reason=\"Permission denied (running as nagios)\""},
        {"refused login", login, "0", ",data_source=\"qx\",user=\"qxuser\"",
         ",stage=\"login\",phase=\"connect\",sqlstate=\"28000\""},
        {"the read hung", hung, "0", "", ",stage=\"timeout\",phase=\"settings\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string text = PrometheusReport(options, {c.result}, 0);
        const std::string own = std::string(identity).insert(identity.size() - 1, c.info);
        EXPECT_NE(text.find("\npingbase_up" + identity + " " + c.up + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\npingbase_state" + identity + " "), std::string::npos) << text;
        EXPECT_NE(text.find("\npingbase_info" + own + " 1\n"), std::string::npos) << text;
        const std::string failure = std::string(identity).insert(identity.size() - 1, c.failure);
        EXPECT_EQ(text.find("\npingbase_check_failure_info" + failure + " 1\n") != std::string::npos, *c.failure != 0)
            << text;
        for (const char* moving : {"data_source=", "user=", "reason=", "sqlstate="})
            EXPECT_EQ(text.find(std::string("\npingbase_up{") + moving), std::string::npos) << text;
    }
}

// The whole exposition text, so that every family's HELP line is what a
// Prometheus user reads: a check that counted, and one that failed counting.
TEST(ProbeReport, PrometheusTextOfEveryFamily)
{
    CheckResult result;
    result.clients = 3;
    result.connectRan = true;
    result.countRan = true;
    result.connectSeconds = 0.25;
    result.countSeconds = 0.125;
    result.totalSeconds = 0.5;
    result.dataSource = "qx_prod";
    const std::string common =
        "# HELP pingbase_info What the settings file names, once read: the data source (with --show-user the user).\n"
        "# TYPE pingbase_info gauge\n"
        "pingbase_info{data_source=\"qx_prod\"} 1\n"
        "# HELP pingbase_check_attempts Attempts the last check made.\n"
        "# TYPE pingbase_check_attempts gauge\n"
        "pingbase_check_attempts 1\n"
        "# HELP pingbase_last_check_timestamp_seconds When the last check ended, in seconds since 1970.\n"
        "# TYPE pingbase_last_check_timestamp_seconds gauge\n"
        "pingbase_last_check_timestamp_seconds 1700000000.500\n"
        "# HELP pingbase_build_info The version of pingbase-probe.\n"
        "# TYPE pingbase_build_info gauge\n"
        "pingbase_build_info{version=\"" PINGBASE_VERSION "\"} 1\n";
    const std::string durations =
        "# HELP pingbase_check_duration_seconds Time the last check took in all (with --wait, the whole wait).\n"
        "# TYPE pingbase_check_duration_seconds gauge\n"
        "pingbase_check_duration_seconds 0.500\n"
        "# HELP pingbase_check_phase_duration_seconds Time the last attempt spent in the connect and the count.\n"
        "# TYPE pingbase_check_phase_duration_seconds gauge\n"
        "pingbase_check_phase_duration_seconds{phase=\"connect\"} 0.250\n"
        "pingbase_check_phase_duration_seconds{phase=\"count\"} 0.125\n";
    const std::string up = "# HELP pingbase_up 1 when the last check connected and counted the client table, else 0.\n"
                           "# TYPE pingbase_up gauge\n";
    const std::string state = "# HELP pingbase_state The state of the last check: 0 ok, 1 warning, 2 critical, 3 unknown.\n"
                              "# TYPE pingbase_state gauge\n";
    EXPECT_EQ(PrometheusReport(ProbeOptions{}, {result}, 1700000000.5),
              up + "pingbase_up 1\n" + state + "pingbase_state 0\n"
                   "# HELP pingbase_clients Rows of the client table at the last check.\n"
                   "# TYPE pingbase_clients gauge\n"
                   "pingbase_clients 3\n"
                  + durations + common);
    result.stage = Stage::Count;
    result.step = Step::Count;
    result.sqlState = "HY000";
    EXPECT_EQ(PrometheusReport(ProbeOptions{}, {result}, 1700000000.5),
              up + "pingbase_up 0\n" + state + "pingbase_state 2\n" + durations
                  + "# HELP pingbase_check_failure_info The stage, step and SQLSTATE of the last check's failure.\n"
                    "# TYPE pingbase_check_failure_info gauge\n"
                    "pingbase_check_failure_info{stage=\"count\",phase=\"count\",sqlstate=\"HY000\"} 1\n"
                  + common);
}

// Milliseconds, rounded half away from zero.
TEST(ProbeReport, JsonSecondsRoundedToMilliseconds)
{
    ProbeOptions options;
    CheckResult result;
    result.connectRan = true;
    result.connectSeconds = 1.2345;
    result.totalSeconds = 2.0004;
    const std::string text = JsonReport(options, result);
    EXPECT_NE(text.find("\"seconds\":{\"connect\":1.235,\"count\":null,\"total\":2.0}"), std::string::npos) << text;
}

TEST(ProbeReport, JsonReplacesBytesThatAreNotUtf8)
{
    ProbeOptions options;
    options.format = Format::Json;
    CheckResult result;
    result.stage = Stage::Login;
    result.messageText = "Fehler f\xFCr Benutzer";   // Latin-1, as some drivers send it
    const nlohmann::json j = nlohmann::json::parse(JsonReport(options, result));
    EXPECT_EQ(j["message"], "Fehler f\xEF\xBF\xBDr Benutzer");
    EXPECT_FALSE(j.contains("user"));
}

TEST(ProbeReport, SecondsInDecimalNotation)
{
    EXPECT_EQ(Seconds(0.0174), "0.017");
    EXPECT_EQ(Seconds(0.0005), "0.001");
    EXPECT_EQ(Seconds(0.0004), "0.000");
    EXPECT_EQ(Seconds(-0.0004), "0.000");
    EXPECT_EQ(Seconds(1.0), "1.000");
    EXPECT_EQ(Seconds(12345678.9), "12345678.900");
    EXPECT_EQ(Seconds(1e-9), "0.000");
    EXPECT_EQ(Seconds(-1.5), "-1.500");
    EXPECT_EQ(Seconds(-0.0005), "-0.001");
    EXPECT_EQ(Seconds(0.9995), "1.000");   // the carry into the whole seconds
    EXPECT_EQ(Seconds(1797000000.0625), "1797000000.063");   // a timestamp's size
    // Beyond what milliseconds in 64 bits hold: whole seconds, still no exponent.
    EXPECT_EQ(Seconds(1e17), "100000000000000000.000");
    EXPECT_EQ(Seconds(std::numeric_limits<double>::infinity()), "inf");
}

// The probe's own rounding, in place of the maths library's, must answer as
// std::round does, at the halves and at the edges of the range.
TEST(ProbeNumbers, RoundHalfAwayAnswersAsStdRound)
{
    const double values[] = {
        0.0, 0.2, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 17.4999, 17.5001,
        0.49999999999999994,    // just below a half: adding 0.5 would give 1
        -0.49999999999999994,
        4503599627370495.5,     // the last double with a fraction
        4503599627370497.0,     // 2^52 + 1: whole already
        9.3e18, -9.3e18,        // beyond int64_t
        1e300, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    };
    for (const double v : values)
        EXPECT_EQ(RoundHalfAway(v), std::round(v)) << std::setprecision(17) << v;
    EXPECT_TRUE(std::isnan(RoundHalfAway(std::numeric_limits<double>::quiet_NaN())));
}

TEST(ProbeNumbers, OnlyPlainDecimalsAreNumbers)
{
    const struct {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},
        {"-0.25", true, -0.25},
        {"10", true, 10},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"0.1", true, 0.1},    // correctly rounded, as the compiler reads it
        {"123456789012345678901234567890", true, 123456789012345678901234567890.0},
        {"", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"1.2.3", false, 0},
        {"1e3", false, 0},     // no exponent
        {" 1", false, 0},
        {"1 ", false, 0},
        {"+1", false, 0},
        {"0x10", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1,5", false, 0},
        {"--1", false, 0},
    };
    for (const auto& c : cases) {
        double value = -42;
        EXPECT_EQ(ParseNumber(c.text, &value), c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // Too large for a double: refused, not infinity.
    double value = 0;
    EXPECT_FALSE(ParseNumber("1" + std::string(400, '0'), &value));
}

// --show-user names the user in every format; without it, none does.
TEST(ProbeReport, TheUserOnlyWhenAskedInEveryFormat)
{
    ProbeOptions options;
    CheckResult result;
    result.stage = Stage::Login;
    result.step = Step::Connect;
    result.dataSource = "qx";
    result.user = "qxuser";
    EXPECT_FALSE(nlohmann::json::parse(JsonReport(options, result)).contains("user"));
    EXPECT_EQ(PluginReport(options, result).find("qxuser"), std::string::npos);
    EXPECT_EQ(PrometheusReport(options, {result}, 0).find("qxuser"), std::string::npos);
    options.showUser = true;
    EXPECT_EQ(nlohmann::json::parse(JsonReport(options, result))["user"], "qxuser");
    EXPECT_EQ(PluginReport(options, result).rfind("PINGBASE CRITICAL - login failed on data source qx, user qxuser", 0), 0u)
        << PluginReport(options, result);
    EXPECT_NE(PrometheusReport(options, {result}, 0).find("pingbase_info{data_source=\"qx\",user=\"qxuser\"} 1\n"),
              std::string::npos) << PrometheusReport(options, {result}, 0);
}

TEST(ProbeReport, PluginTextNeverHoldsTheBarOfThePerformanceData)
{
    ProbeOptions options;
    CheckResult result;
    result.stage = Stage::Count;
    result.dataSource = "a|b";
    result.message = "x | y";
    const std::string line = PluginReport(options, result);
    EXPECT_EQ(line.find('|'), line.rfind('|')) << line;
    EXPECT_EQ(line.rfind("PINGBASE CRITICAL - count failed on data source a/b", 0), 0u) << line;
}

TEST(ProbeReport, OneClientIsOneClient)
{
    ProbeOptions options;
    CheckResult result;
    result.dataSource = "qx";
    for (const auto& c : {std::make_pair(1, "PINGBASE OK - 1 client, data source qx,"),
                          std::make_pair(2, "PINGBASE OK - 2 clients, data source qx,"),
                          std::make_pair(0, "PINGBASE OK - 0 clients, data source qx,")}) {
        result.clients = c.first;
        EXPECT_EQ(PluginReport(options, result).rfind(c.second, 0), 0u) << PluginReport(options, result);
    }
}

// Zabbix's discovery: a top-level array (the form of Zabbix 4.2 and later),
// one object per file in the order given, its only member the macro
// {#SETTINGS} (capitals, as Zabbix requires of a macro's name), and the
// path's hostile bytes as valid JSON: quotes, backslashes (a Windows path),
// a line break, bytes that are not UTF-8.
TEST(ProbeReport, ZabbixDiscoveryNamesEveryFileInOrder)
{
    const std::vector<std::string> paths = {"/etc/quendorix/Quendorix.ini", "C:\\Quendorix\\Quendorix.ini",
                                            "/srv/a \"b\"\n/Quendorix.ini", "/srv/m\xFC/Quendorix.ini"};
    const std::string text = ZabbixDiscoveryReport(paths);
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    const nlohmann::json instances = nlohmann::json::parse(text);
    ASSERT_TRUE(instances.is_array()) << text;
    ASSERT_EQ(instances.size(), paths.size()) << text;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(instances[i].size(), 1u) << text;
        EXPECT_EQ(instances[i]["{#SETTINGS}"], paths[i]) << text;
    }
    EXPECT_EQ(instances[3]["{#SETTINGS}"], "/srv/m\xEF\xBF\xBD/Quendorix.ini") << text;
}
