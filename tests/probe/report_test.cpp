// The formats' own rules, on results made by hand: escaping, replaced
// bytes, numbers that never turn scientific.
#include "numbers.h"
#include "report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

TEST(ProbeReport, PrometheusEscapesLabelValues)
{
    ProbeOptions options;
    CheckResult result;
    result.stage = Stage::Count;
    result.step = Step::Count;
    result.sqlState = "a\"b\\c\nd";
    const std::string text = PrometheusReport(options, {result}, 1.5);
    EXPECT_NE(text.find("pingbase_check_failure_info{stage=\"count\",phase=\"count\",sqlstate=\"a\\\"b\\\\c\\nd\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\npingbase_last_check_timestamp_seconds 1.500\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("pingbase_clients"), std::string::npos);
    EXPECT_NE(text.find("\npingbase_check_attempts 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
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
    EXPECT_NE(PrometheusReport(options, {result}, 0).find("pingbase_up{data_source=\"qx\",user=\"qxuser\"} 0\n"),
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
