// The checkmk format against the local-check format's documented rules
// (https://docs.checkmk.com/latest/en/localchecks.html, and the parser
// that reads them, cmk/base/plugins/agent_based/local.py):
// "STATE \"SERVICE NAME\" METRICS DETAIL", one line per service, the state
// 0 to 3 (or P), the name quoted when it has blanks and holding no quote of
// either kind, the metrics name=value;warn;crit;min;max joined by |, a
// level "WARN" upper only, "LOW:HIGH" both, "LOW:" lower only, - for none,
// one blank between the parts, a service name unique on its host, and \n
// in the detail as Checkmk's line break (the first line the summary, the
// rest the details). The site splits the agent's output at LF and drops a
// CR before it, so the CR LF a Windows program writes (as the documented
// batch-file examples do) reads the same. The parser below is written from
// those rules.
#include "counted_result.h"
#include "probe_support.h"
#include "report.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Metric {
    std::string value, warn, crit, min, max;
};

struct LocalCheckLine {
    bool parsed = false;
    std::string state;
    std::string name;
    std::map<std::string, Metric> metrics;
    std::string detail;
};

const char kNumber[] = "-?[0-9]+(\\.[0-9]+)?";

// A level of the local-check format: empty, a number (the upper level), or
// LOW:HIGH (either side may be open).
bool IsLevel(const std::string& text)
{
    const std::string number = kNumber;
    return std::regex_match(text, std::regex("(" + number + ")?(:(" + number + ")?)?"));
}

// One metric: name=value, then up to four ;-separated fields.
bool ParseMetric(const std::string& text, std::map<std::string, Metric>* metrics)
{
    std::smatch m;
    if (!std::regex_match(text, m, std::regex("([A-Za-z_][A-Za-z0-9_]*)=([^;]*)((;[^;]*){0,4})")))
        return false;
    std::vector<std::string> fields;
    std::istringstream rest(m[3].str());
    for (std::string field; std::getline(rest, field, ';');)
        fields.push_back(field);
    if (!fields.empty())
        fields.erase(fields.begin());   // before the first ;
    fields.resize(4);
    Metric metric{m[2].str(), fields[0], fields[1], fields[2], fields[3]};
    const bool numbers = std::regex_match(metric.value, std::regex(kNumber)) && IsLevel(metric.warn)
                         && IsLevel(metric.crit) && std::regex_match(metric.min, std::regex(std::string("(") + kNumber + ")?"))
                         && std::regex_match(metric.max, std::regex(std::string("(") + kNumber + ")?"));
    return numbers && metrics->emplace(m[1].str(), metric).second;
}

// A whole line, its line feed included.
LocalCheckLine ParseLocalCheck(const std::string& line)
{
    LocalCheckLine parsed;
    std::smatch m;
    // The name: quoted (any text but either quote) or one word.
    if (line.empty() || line.back() != '\n'
        || !std::regex_match(line.begin(), line.end() - 1, m,
                             std::regex("([0-3P]) (\"[^\"'\\n]+\"|[^ \"'\\n]+) ([^ \\n]+) ([^\\n]+)")))
        return parsed;
    parsed.state = m[1].str();
    parsed.name = m[2].str();
    if (parsed.name.front() == '"')
        parsed.name = parsed.name.substr(1, parsed.name.size() - 2);
    parsed.detail = m[4].str();
    const std::string metrics = m[3].str();
    if (metrics != "-") {
        std::istringstream parts(metrics);
        for (std::string part; std::getline(parts, part, '|');)
            if (!ParseMetric(part, &parsed.metrics))
                return parsed;
        if (metrics.back() == '|')
            return parsed;
    }
    // One line in Checkmk: no control character, no \n pair (its line break).
    for (unsigned char c : parsed.detail + parsed.name)
        if (c < 0x20 || c == 0x7F)
            return parsed;
    if (parsed.detail.find("\\n") != std::string::npos || parsed.detail.front() == ' ')
        return parsed;
    parsed.parsed = true;
    return parsed;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

} // namespace

// The parser itself: lines the rules allow and lines they refuse.
TEST(CheckmkLine, TheParserFollowsTheRules)
{
    const struct {
        const char* line;
        bool valid;
    } cases[] = {
        {"0 \"My service\" myvalue=73;80;90 My output text\n", true},
        {"P Environment temp=30;28;35|humidity=33;40:60;35:70;0;100 This is a text\n", true},
        {"2 myservice - text\n", true},
        {"4 myservice - a state out of range\n", false},
        {"0 my service - a blank in an unquoted name\n", false},
        {"0 \"a\"b\" - a quote in a quoted name\n", false},
        {"0 \"O'Brien\" - a single quote in a quoted name\n", false},
        {"0 s x=1;2;3;4;5;6 six fields after the name\n", false},
        {"0 s x=1s a unit\n", false},
        {"0 s - \n", false},
        {"0 s - two\\nlines\n", false},
        {"0 s - no line feed", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseLocalCheck(c.line).parsed, c.valid) << c.line;
}

TEST(CheckmkLine, ACountedCheckWithItsLevels)
{
    ProbeOptions options;
    options.format = Format::Checkmk;
    ParseRange("~:2", &options.timeWarning, nullptr);
    ParseRange("5", &options.timeCritical, nullptr);
    ParseRange("1:", &options.clientsWarning, nullptr);
    ParseRange("@0:0", &options.clientsCritical, nullptr);
    const std::string text = CheckmkReport(options, {Counted(3, 0.5)});
    EXPECT_EQ(text, "0 \"pingbase /etc/quendorix/Quendorix.ini\" time=0.500;2;5;0|connect=0.250;;;0|count=0.125;;;0|"
                    "clients=3;1:;;0 3 clients, data source qx_prod, 0.500 s\n");
    const LocalCheckLine line = ParseLocalCheck(text);
    ASSERT_TRUE(line.parsed) << text;
    EXPECT_EQ(ExitStatus(options, CheckResult{}), 0);
}

// Each threshold form as a level: a number is an upper level, LOW:HIGH
// both; the @ form has none (the state carries it).
TEST(CheckmkLine, RangesAsLevels)
{
    const struct {
        const char* range;
        const char* level;
    } cases[] = {{"10", "10"}, {"~:2", "2"}, {"5:", "5:"}, {"5:10", "5:10"}, {"0.25:0.5", "0.25:0.5"}, {"@1:2", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        ProbeOptions options;
        ParseRange(c.range, &options.clientsWarning, nullptr);
        const LocalCheckLine line = ParseLocalCheck(CheckmkReport(options, {Counted(3, 0.5)}));
        ASSERT_TRUE(line.parsed);
        EXPECT_EQ(line.metrics.at("clients").warn, c.level);
    }
}

// Which metrics an instance has: none for a settings file that failed,
// the times of the steps that ran, the clients only when counted.
TEST(CheckmkLine, MetricsOfEachOutcome)
{
    CheckResult settings;
    settings.stage = Stage::Settings;
    settings.problem = "the settings file names no data source";
    CheckResult login = Counted(0, 0.2);
    login.stage = Stage::Login;
    login.step = Step::Connect;
    login.countRan = false;
    const struct {
        const char* why;
        CheckResult result;
        std::set<std::string> metrics;
        const char* state;
    } cases[] = {
        {"a settings file that failed measured nothing", settings, {}, "2"},
        {"a refused login took time to connect", login, {"time", "connect"}, "2"},
        {"a counted check has every figure", Counted(3, 0.1), {"time", "connect", "count", "clients"}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const LocalCheckLine line = ParseLocalCheck(CheckmkReport(ProbeOptions{}, {c.result}));
        ASSERT_TRUE(line.parsed);
        std::set<std::string> names;
        for (const auto& m : line.metrics)
            names.insert(m.first);
        EXPECT_EQ(names, c.metrics);
        EXPECT_EQ(line.state, c.state);
    }
}

// Hostile text in the path, the labels and the driver's message: every
// line still parses, names stay apart and short, nothing breaks the line.
TEST(CheckmkLine, HostileTextInEveryField)
{
    ProbeOptions options;
    options.format = Format::Checkmk;
    options.labels = {{"site", "hall \"b\" 'c' | \n\x01\xFF"}, {"long", std::string(5000, 'x')}};
    const std::vector<std::string> paths = {
        "/srv/q\"uote/Quendorix.ini", "/srv/q'uote/Quendorix.ini", "/srv/bar|pipe/Quendorix.ini", "/srv/line\nfeed/Quendorix.ini",
        "/srv/ctl\x01\x7F/Quendorix.ini", "/srv/latin\xFC\xFF/Quendorix.ini", "/srv/back\\new/Quendorix.ini",
        "/srv/back/new/Quendorix.ini", "C:\\Quendorix\\new\\Quendorix.ini", "/srv/" + std::string(3000, 'y') + "a.ini",
        "/srv/" + std::string(3000, 'y') + "b.ini",
    };
    std::vector<CheckResult> results;
    for (const std::string& path : paths) {
        CheckResult r = Counted(1, 0.01);
        r.settingsFile = path;
        r.stage = Stage::Login;
        r.dataSource = "qx\"|\\n";
        r.message = "Access denied for user 'a\"b|c\\nd' \\x01";
        results.push_back(r);
    }
    const std::vector<std::string> lines = Lines(CheckmkReport(options, results));
    ASSERT_EQ(lines.size(), paths.size());
    std::set<std::string> names;
    for (const std::string& text : lines) {
        const LocalCheckLine line = ParseLocalCheck(text);
        EXPECT_TRUE(line.parsed) << text;
        EXPECT_TRUE(names.insert(line.name).second) << "twice: " << line.name;
        EXPECT_LE(line.name.size(), 120u) << line.name;
        EXPECT_EQ(line.name.find('\\'), std::string::npos) << line.name;
        EXPECT_NE(line.detail.find("login failed"), std::string::npos) << text;
    }
}

// Names a person can read and that stay the same run after run.
TEST(CheckmkLine, ServiceNames)
{
    ProbeOptions options;
    const struct {
        const char* why;
        std::vector<std::string> paths;
        Labels labels;
        std::vector<std::string> names;
    } cases[] = {
        {"a path as it is", {"/etc/quendorix/Quendorix.ini"}, {}, {"pingbase /etc/quendorix/Quendorix.ini"}},
        {"a Windows path with slashes, nothing lost", {"C:\\Quendorix\\Quendorix.ini"}, {},
         {"pingbase C:/Quendorix/Quendorix.ini"}},
        {"the labels after the path", {"/etc/q.ini"}, {{"site", "hall-b"}, {"env", "prod"}},
         {"pingbase /etc/q.ini site=hall-b env=prod"}},
        {"a quote is shown as ` and tagged", {"/etc/a\"b.ini"}, {}, {"pingbase /etc/a`b.ini ~3c932310"}},
        {"so is a single quote, as in a Windows user's folder", {"C:\\Users\\O'Brien\\q.ini"}, {},
         {"pingbase C:/Users/O`Brien/q.ini ~fa3d0b41"}},
        {"a control character is spelled out and tagged", {"/etc/a\x01.ini"}, {}, {"pingbase /etc/a/x01.ini ~df49f58f"}},
        {"a name of the longest length as it is", {"/" + std::string(110, 'q')}, {},
         {"pingbase /" + std::string(110, 'q')}},
        {"one byte more is cut and tagged", {"/" + std::string(111, 'q')}, {},
         {"pingbase /" + std::string(100, 'q') + " ~a5bef2eb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        options.labels = c.labels;
        std::vector<CheckResult> results;
        for (const std::string& path : c.paths) {
            results.push_back(Counted(1, 0.01));
            results.back().settingsFile = path;
        }
        const std::vector<std::string> lines = Lines(CheckmkReport(options, results));
        ASSERT_EQ(lines.size(), c.names.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(ParseLocalCheck(lines[i]).name, c.names[i]) << lines[i];
    }
}

// A name cut where a character of several bytes stands keeps it whole or
// leaves it out.
TEST(CheckmkLine, ACutNameIsNeverCutInsideACharacter)
{
    for (size_t pad = 0; pad < 2; ++pad) {
        CheckResult result = Counted(1, 0.01);
        result.settingsFile = "/" + std::string(pad, 'q');
        for (int i = 0; i < 100; ++i)
            result.settingsFile += "\xC3\xA4";
        const LocalCheckLine line = ParseLocalCheck(CheckmkReport(ProbeOptions{}, {result}));
        ASSERT_TRUE(line.parsed);
        const std::string kept = line.name.substr(0, line.name.rfind(' '));
        ASSERT_GE(kept.size(), 2u);
        // Whole characters: the last byte kept ends one (ä is C3 A4).
        EXPECT_EQ(static_cast<unsigned char>(kept.back()), 0xA4) << pad;
        EXPECT_LE(line.name.size(), 120u);
    }
}

// Against the real servers, in one run as an agent makes it: several
// files, each its own service, hostile file names and labels, the user
// shown; a timeout in the last file still reports all; exit 0 whatever
// the states (a cached local check that exits otherwise is dropped).
TEST(CheckmkProbe, EveryOutcomeOfTheRealServersInOneRun)
{
    ProbeServers servers;
    ASSERT_FALSE(servers.env["PG_PORT"].empty()) << "the database servers were not started";
    const std::string hostileUser = "qx\"|user";
    const struct {
        const char* file;
        std::string settings;
        const char* state;
        const char* detail;
    } cases[] = {
        {"ok \"quoted\" 'single' | bar.ini", servers.Pg(), "0", "3 clients, data source pg_ok, user "},
        {"login\nfeed\xFF.ini", ConnectFile("my_ok", hostileUser, "wrong-password"), "2",
         "login failed on data source my_ok, user qx\"/user (SQLSTATE 28000, native 1045): [unixODBC][ma-"},
        {"down\\new.ini", servers.Pg("pg_down"), "2", "server not reachable on data source pg_down, user "},
        {"driver.ini", ConnectFile("no\"such|dsn\x01", "u", "p"), "2", "driver or data source not found on data source no\"such/dsn\\x01"},
        {"silent.ini", ConnectFile("pg_silent", "u", "p"), "2",
         "timeout in the connect on data source pg_silent, user u: no answer within 1.000 s"},
    };
    std::vector<std::string> args;
    for (const auto& c : cases)
        args.push_back(servers.Settings(c.file, c.settings));
    for (const char* more : {"--format", "checkmk", "-t", "1", "--show-user", "--label", "site=hall \"b\"|"})
        args.push_back(more);
    const ProcessResult r = RunProbe(args, servers.OdbcEnv());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), std::size(cases)) << r.out;
    std::set<std::string> names;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        const LocalCheckLine line = ParseLocalCheck(lines[i]);
        ASSERT_TRUE(line.parsed) << lines[i];
        EXPECT_EQ(line.state, cases[i].state);
        EXPECT_EQ(line.detail.rfind(cases[i].detail, 0), 0u) << line.detail;
        EXPECT_NE(line.name.find(" site=hall `b`|"), std::string::npos) << line.name;
        EXPECT_TRUE(names.insert(line.name).second);
        EXPECT_EQ(line.metrics.count("clients"), std::string(cases[i].state) == "0" ? 1u : 0u);
    }
}
