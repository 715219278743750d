// The probe's formats read by their real consumers: Icinga 2 running the
// plugin through the shipped CheckCommand, promtool checking the exposition
// format, node_exporter serving it from its textfile folder, also as the
// shipped systemd unit writes it, and Prometheus evaluating the shipped
// alert rules on what node_exporter serves.
#include "probe_support.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <regex>
#include <set>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// A child that is stopped when the test ends, however it ends.
struct Child {
    explicit Child(const std::vector<std::string>& argv) : pid(StartProcess(argv, "")) {}
    ~Child() { StopProcess(pid); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int pid;
};

int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// GET http://127.0.0.1:port/path; "" when nothing answers.
std::string HttpGet(int port, const std::string& path)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval limit{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string response;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;)
                response.append(buffer, static_cast<size_t>(n));
        }
    }
    close(s);
    return response;
}

// value percent-encoded for a query string (RFC 3339 times carry ':' and '+').
std::string UrlEncoded(const std::string& value)
{
    std::string encoded;
    for (unsigned char c : value) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

// Polls until done() holds or seconds pass.
bool Eventually(double seconds, const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class Consumers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(servers.env["PG_PORT"].empty()) << "the database servers were not started"; }
    std::string GoodSettings() { return servers.Settings("good.ini", servers.Pg()); }
    std::string WrongSettings()
    {
        return servers.Settings("wrong.ini", ConnectFile("pg_ok", servers.env["PG_USER"], "wrong-password"));
    }
    ProbeServers servers;
};

} // namespace

TEST_F(Consumers, PromtoolAcceptsTheMetricsUpAndDown)
{
    for (const std::string& settings : {GoodSettings(), WrongSettings()}) {
        const ProcessResult probe = RunProbe({settings, "--format", "prometheus"}, servers.OdbcEnv());
        ASSERT_EQ(probe.out.back(), '\n');
        const ProcessResult check = RunProcess({"promtool", "check", "metrics"}, {}, probe.out);
        EXPECT_EQ(check.status, 0) << check.out << check.err << probe.out;
        EXPECT_EQ(check.out + check.err, "") << probe.out;
    }
}

// node_exporter serving a textfile folder on a free loopback port.
struct NodeExporter {
    explicit NodeExporter(const std::string& textfiles)
        : port(FreePort()),
          child({"prometheus-node-exporter", "--web.listen-address=127.0.0.1:" + std::to_string(port),
                 "--collector.disable-defaults", "--collector.textfile",
                 "--collector.textfile.directory=" + textfiles})
    {
    }
    // Polls /metrics until it holds the line; metrics keeps the last answer.
    bool Serves(const std::string& line)
    {
        return Eventually(20, [&] {
            metrics = HttpGet(port, "/metrics");
            return metrics.find("\n" + line + "\n") != std::string::npos;
        });
    }
    int port;
    Child child;
    std::string metrics;
};

TEST_F(Consumers, NodeExporterServesTheMetricsUpAndDown)
{
    TempDir textfiles;
    const std::string output = textfiles.path + "/pingbase.prom";
    ASSERT_EQ(RunProbe({GoodSettings(), "--format", "prometheus", "--output", output}, servers.OdbcEnv()).status, 0);
    NodeExporter exporter(textfiles.path);
    const std::string& metrics = exporter.metrics;
    const std::string good = InstanceLabels(GoodSettings());
    EXPECT_TRUE(exporter.Serves("pingbase_up{" + good + "} 1")) << metrics;
    EXPECT_NE(metrics.find("\npingbase_clients{" + good + "} 3\n"), std::string::npos);
    EXPECT_NE(metrics.find("\npingbase_build_info{" + good + ",version=\""), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << metrics;

    ASSERT_EQ(RunProbe({WrongSettings(), "--format", "prometheus", "--output", output}, servers.OdbcEnv()).status, 1);
    const std::string wrong = InstanceLabels(WrongSettings());
    EXPECT_TRUE(exporter.Serves("pingbase_up{" + wrong + "} 0")) << metrics;
    // node_exporter sorts the labels by name.
    EXPECT_NE(metrics.find("\npingbase_check_failure_info{phase=\"connect\"," + wrong
                           + ",sqlstate=\"08001\",stage=\"login\"} 1\n"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("\npingbase_info{data_source=\"pg_ok\"," + wrong + "} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << metrics;
    // The report replaced the file as a whole: no temporary file stays beside it.
    EXPECT_EQ(RunProcess({"ls", "-A", textfiles.path}).out, "pingbase.prom\n");
}

// The shipped template unit's command for one instance, as systemd would
// run it: %f and %i expanded from the instance that systemd-escape makes of
// the settings file's path, Debian's textfile folder swapped for the test's.
// node_exporter must serve the report, under a file name that the shipped
// alert rules watch.
TEST_F(Consumers, TextfileUnitsCommandFeedsNodeExporter)
{
    const std::string settings = GoodSettings();
    const ProcessResult escaped = RunProcess({"systemd-escape", "--path", settings});
    if (escaped.status != 0)
        GTEST_SKIP() << "no systemd-escape: " << escaped.err;
    const std::string instance = escaped.out.substr(0, escaped.out.find('\n'));
    ASSERT_EQ(RunProcess({"systemd-escape", "--unescape", "--path", instance}).out, settings + "\n");

    std::string command, umaskText;
    std::istringstream unit(ReadFileText(PINGBASE_SYSTEMD_SERVICE));
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind("ExecStart=", 0) == 0)
            command = line.substr(std::string("ExecStart=").size());
        if (line.rfind("UMask=", 0) == 0)
            umaskText = line.substr(std::string("UMask=").size());
    }
    ASSERT_FALSE(umaskText.empty()) << "the unit leaves the file's mode to whoever starts it";
    ASSERT_EQ(command.find_first_of("\"'\\$;"), std::string::npos) << "a command this test cannot expand: " << command;
    TempDir textfiles;
    const std::vector<std::pair<std::string, std::string>> expansions = {
        {"%f", settings}, {"%i", instance}, {"/var/lib/prometheus/node-exporter/", textfiles.path + "/"}};
    for (const auto& [from, to] : expansions)
        for (size_t at; (at = command.find(from)) != std::string::npos;)
            command.replace(at, from.size(), to);
    ASSERT_EQ(command.find('%'), std::string::npos) << "a specifier this test does not expand: " << command;
    std::vector<std::string> argv;
    std::istringstream words(command);
    for (std::string word; words >> word;)
        argv.push_back(word);
    ASSERT_EQ(argv.at(0), "/usr/bin/pingbase-probe");
    argv.erase(argv.begin());

    const mode_t before = umask(static_cast<mode_t>(std::stoul(umaskText, nullptr, 8)));
    const ProcessResult run = RunProbe(argv, servers.OdbcEnv());
    umask(before);
    ASSERT_EQ(run.status, 0) << command << "\n" << run.out << run.err;
    const std::set<std::string> written = FolderNames(textfiles.path);
    ASSERT_EQ(written.size(), 1u) << command;
    const std::string file = *written.begin();
    EXPECT_TRUE(std::regex_match(file, std::regex("(.*/)?pingbase[^/]*[.]prom"))) << file;
    EXPECT_EQ(FileMode(textfiles.path + "/" + file) & 0044, 0044u) << "node_exporter's user must read it";

    NodeExporter exporter(textfiles.path);
    EXPECT_TRUE(exporter.Serves("pingbase_up{" + InstanceLabels(settings) + "} 1")) << exporter.metrics;
    std::string label = textfiles.path + "/" + file;   // as the exposition format escapes a label value
    for (size_t at = 0; (at = label.find('\\', at)) != std::string::npos; at += 2)
        label.insert(at, 1, '\\');
    EXPECT_NE(exporter.metrics.find("\nnode_textfile_mtime_seconds{file=\"" + label + "\"} "), std::string::npos)
        << exporter.metrics;
    EXPECT_NE(exporter.metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << exporter.metrics;
}

// A real Prometheus scraping node_exporter every second with the shipped
// alert rules: a report whose file was last written ten minutes ago, with
// a database that refuses the login and a settings file that cannot be
// opened, gives PingbaseDatabaseDown pending for the first only (its
// minute has not passed) with the stage in its description,
// PingbaseSettingsUnreadable pending for the second, and
// PingbaseReportStale firing, all naming the node_exporter; PingbaseAbsent
// stays quiet.
TEST_F(Consumers, PrometheusEvaluatesTheShippedRules)
{
    TempDir textfiles;
    const std::string output = textfiles.path + "/pingbase.prom";
    const std::string missing = textfiles.path + "/missing.ini";
    ASSERT_EQ(RunProbe({WrongSettings(), missing, "--format", "prometheus", "--output", output}, servers.OdbcEnv()).status,
              1);
    const timeval written[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    ASSERT_EQ(utimes(output.c_str(), written), 0);
    NodeExporter exporter(textfiles.path);
    ASSERT_TRUE(exporter.Serves("pingbase_up{" + InstanceLabels(WrongSettings()) + "} 0")) << exporter.metrics;

    TempDir prometheus;
    const std::string target = "127.0.0.1:" + std::to_string(exporter.port);
    const std::string config = prometheus.Write("prometheus.yml",
        "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        "rule_files:\n  - " PINGBASE_PROMETHEUS_RULES "\n"
        "scrape_configs:\n  - job_name: node\n    static_configs:\n      - targets: ['" + target + "']\n");
    const int port = FreePort();
    Child server({"prometheus", "--config.file=" + config, "--storage.tsdb.path=" + prometheus.path + "/data",
                  "--web.listen-address=127.0.0.1:" + std::to_string(port), "--log.level=warn"});

    // alert name -> its labels with its alertstate, as one whole evaluation
    // stored them. /api/v1/alerts reads each rule as it stands, so a read in
    // the middle of an evaluation can pair a rule already evaluated on the
    // first scrape with a later one still as the evaluation before it left
    // it (PingbaseAbsent pending). The series ALERTS, asked at the start of
    // the last evaluation that ended, holds that evaluation's alerts and
    // nothing of the next one's; PingbaseReportStale firing in it says that
    // this evaluation came after a scrape.
    std::map<std::string, nlohmann::json> alerts;
    std::string answer;
    const auto body = [](const std::string& response) {
        const size_t at = response.find("\r\n\r\n");
        return at == std::string::npos ? nlohmann::json()
                                       : nlohmann::json::parse(response.substr(at + 4), nullptr, false);
    };
    const bool raised = Eventually(60, [&] {
        answer = HttpGet(port, "/api/v1/rules?type=alert");
        const nlohmann::json rules = body(answer);
        if (rules.is_discarded() || !rules.contains("data") || rules["data"]["groups"].size() != 1)
            return false;
        const nlohmann::json& group = rules["data"]["groups"][0];
        const std::string evaluated = group.value("lastEvaluation", "");
        if (evaluated.empty() || evaluated.compare(0, 4, "0001") == 0)
            return false;   // not evaluated yet
        answer = HttpGet(port, "/api/v1/query?query=ALERTS&time=" + UrlEncoded(evaluated));
        const nlohmann::json stored = body(answer);
        if (stored.is_discarded() || !stored.contains("data"))
            return false;
        alerts.clear();
        for (const nlohmann::json& series : stored["data"]["result"])
            alerts[series["metric"]["alertname"].get<std::string>()] = series["metric"];
        return alerts.count("PingbaseDatabaseDown") == 1 && alerts.count("PingbaseSettingsUnreadable") == 1
               && alerts.count("PingbaseReportStale") == 1 && alerts["PingbaseReportStale"]["alertstate"] == "firing";
    });
    ASSERT_TRUE(raised) << answer;
    EXPECT_EQ(alerts["PingbaseDatabaseDown"]["alertstate"], "pending");
    EXPECT_EQ(alerts["PingbaseDatabaseDown"]["instance"], target);
    EXPECT_EQ(alerts["PingbaseDatabaseDown"]["settings"], WrongSettings());
    EXPECT_EQ(alerts["PingbaseDatabaseDown"]["severity"], "critical");
    EXPECT_EQ(alerts["PingbaseSettingsUnreadable"]["alertstate"], "pending");
    EXPECT_EQ(alerts["PingbaseSettingsUnreadable"]["settings"], missing);
    EXPECT_EQ(alerts["PingbaseSettingsUnreadable"]["reason"].get<std::string>().rfind("No such file or directory", 0), 0u)
        << alerts["PingbaseSettingsUnreadable"];
    // The description asks Prometheus for the failure's stage.
    answer = HttpGet(port, "/api/v1/alerts");
    const nlohmann::json served = body(answer);
    std::string description;
    for (const nlohmann::json& alert : served["data"]["alerts"])
        if (alert["labels"]["alertname"] == "PingbaseDatabaseDown")
            description = alert["annotations"]["description"];
    EXPECT_NE(description.find("has failed at stage login in the connect (SQLSTATE 08001)."), std::string::npos)
        << answer;
    EXPECT_EQ(alerts["PingbaseReportStale"]["file"], output);
    EXPECT_EQ(alerts["PingbaseReportStale"]["instance"], target);
    EXPECT_EQ(alerts.count("PingbaseAbsent"), 0u) << answer;
    EXPECT_EQ(alerts.count("PingbaseReportGone"), 0u) << answer;
}

// Two installations on one host in one file: each instance's series apart
// (the settings file as label, the operator's own beside it), and a third
// in a file of its own beside it: node_exporter serving them all with no
// collision, promtool content with the file. Among them the same file in
// three spellings (one instance), a file that cannot be read (the same
// labels on pingbase_up as any other) and two names apart only in bytes
// that are not UTF-8 (two instances).
TEST_F(Consumers, NodeExporterServesSeveralInstancesFromOneFile)
{
    TempDir textfiles;
    const std::string output = textfiles.path + "/pingbase.prom";
    const std::string folder = servers.dir.path;
    const std::string test = servers.Settings("test.ini", servers.My());
    const std::string prod = servers.Settings("prod.ini", servers.Pg());
    const std::string down = servers.Settings("down.ini", servers.Pg("pg_down"));
    const std::string missing = folder + "/missing.ini";
    const std::string latin1 = servers.Settings("q\xFF.ini", servers.Pg());
    const std::string other1 = servers.Settings("q\xFE.ini", servers.Pg());
    const ProcessResult probe =
        RunProcess({PINGBASE_PROBE_EXE, test, prod, down, "./prod.ini", missing, folder + "/.//prod.ini", latin1, other1,
                    "--format", "prometheus", "--output", output, "--label", "site=hall \"B\"\\2\r", "--label",
                    "environment=prod"},
                   servers.OdbcEnv(), "", folder);
    EXPECT_EQ(probe.status, 1) << probe.err;   // one instance is down
    const std::string text = ReadFileText(output);
    const ProcessResult check = RunProcess({"promtool", "check", "metrics"}, {}, text);
    EXPECT_EQ(check.status, 0) << check.out << check.err << text;
    const std::string own = ",site=\"hall \\\"B\\\"\\\\2\\\\r\",environment=\"prod\"";
    const struct {
        std::string settings;   // as the label carries it
        const char* up;
    } instances[] = {{test, "1"}, {prod, "1"}, {down, "0"}, {missing, "0"}, {folder + "/q\\\\xFF.ini", "1"},
                     {folder + "/q\\\\xFE.ini", "1"}};
    for (const auto& instance : instances)
        EXPECT_NE(text.find("\npingbase_up{settings=\"" + instance.settings + "\"" + own + "} " + instance.up + "\n"),
                  std::string::npos)
            << instance.settings << "\n" << text;
    // Each family once, its HELP before all its instances; each instance once.
    const auto count = [&text](const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    EXPECT_EQ(count("# HELP pingbase_up "), 1u) << text;
    EXPECT_EQ(count("\npingbase_up{"), std::size(instances)) << text;
    EXPECT_EQ(count("\npingbase_info{"), std::size(instances)) << text;
    EXPECT_EQ(count("\npingbase_info{settings=\"" + prod + "\"" + own + ",data_source=\"pg_ok\"} 1\n"), 1u) << text;
    EXPECT_EQ(count("\npingbase_info{settings=\"" + missing + "\"" + own + "} 1\n"), 1u) << text;

    // A second installation's own run, in a file of its own beside the first.
    const std::string other = servers.Settings("other.ini", servers.Pg());
    EXPECT_EQ(RunProbe({other, "--format", "prometheus", "--output", textfiles.path + "/other.prom"}, servers.OdbcEnv())
                  .status,
              0);
    const int port = FreePort();
    const std::string log = textfiles.path + "/../exporter-" + std::to_string(port) + ".log";
    Child exporter({"sh", "-c", "exec prometheus-node-exporter --web.listen-address=127.0.0.1:" + std::to_string(port)
                                    + " --collector.disable-defaults --collector.textfile --collector.textfile.directory="
                                    + textfiles.path + " 2>" + log});
    std::string metrics;
    const bool both = Eventually(20, [&] {
        metrics = HttpGet(port, "/metrics");
        return metrics.find("\npingbase_up{") != std::string::npos;
    });
    EXPECT_TRUE(both) << metrics;
    for (const std::string& settings : {test, prod, other, missing, folder + "/q\\\\xFF.ini"})
        EXPECT_TRUE(std::regex_search(metrics, std::regex("\npingbase_up\\{[^}]*settings=\"" + std::regex_replace(
                                                              settings, std::regex("[\\\\.]"), "\\$&")
                                                          + "\"[^}]*\\} [01]\n")))
            << settings << "\n" << metrics;
    EXPECT_NE(metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << metrics;
    const std::string said = ReadFileText(log);
    EXPECT_EQ(said.find("collected before"), std::string::npos) << said;
    std::remove(log.c_str());
}

// Several files where a format has room for one report only: refused, and
// the options that only the prometheus format uses with it.
TEST_F(Consumers, SeveralFilesAndLabelsOnlyInThePrometheusFormat)
{
    const struct {
        const char* why;
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {"two files in plugin", {GoodSettings(), WrongSettings()}, "several settings files are only for --format prometheus"},
        {"two files in json", {GoodSettings(), WrongSettings(), "--format", "json"}, "several settings files"},
        {"a label in plugin", {GoodSettings(), "--label", "a=b"}, "--label is only for --format prometheus"},
        {"a label name with a dash", {GoodSettings(), "--format", "prometheus", "--label", "a-b=c"}, "NAME=VALUE"},
        {"a label name starting with a digit", {GoodSettings(), "--format", "prometheus", "--label", "1a=c"}, "NAME=VALUE"},
        {"no value at all", {GoodSettings(), "--format", "prometheus", "--label", "env"}, "NAME=VALUE"},
        {"Prometheus's own instance", {GoodSettings(), "--format", "prometheus", "--label", "instance=x"}, "Prometheus"},
        {"Prometheus's own job", {GoodSettings(), "--format", "prometheus", "--label", "job=x"}, "Prometheus"},
        {"a reserved name", {GoodSettings(), "--format", "prometheus", "--label", "__name__=x"}, "reserved"},
        {"any name starting with __", {GoodSettings(), "--format", "prometheus", "--label", "__x=1"}, "reserved"},
        {"a histogram's bucket", {GoodSettings(), "--format", "prometheus", "--label", "le=1"}, "histogram"},
        {"a summary's quantile", {GoodSettings(), "--format", "prometheus", "--label", "quantile=0.5"}, "quantile"},
        {"the probe's own label", {GoodSettings(), "--format", "prometheus", "--label", "settings=x"}, "pingbase-probe"},
        {"a label twice", {GoodSettings(), "--format", "prometheus", "--label", "a=1", "--label", "a=2"}, "twice"},
        // Discovery checks nothing: an option of the check would be lost there.
        {"a deadline in discovery", {GoodSettings(), "--format", "zabbix-discovery", "-t", "2"},
         "--timeout is not for --format zabbix-discovery"},
        {"a threshold in discovery", {GoodSettings(), "--format", "zabbix-discovery", "--clients-warning", "1:"},
         "--clients-warning is not for"},
        {"a label in discovery", {GoodSettings(), "--format", "zabbix-discovery", "--label", "a=b"}, "--label is only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult probe = RunProbe(c.args, servers.OdbcEnv());
        EXPECT_EQ(probe.status, 3) << probe.out << probe.err;
        EXPECT_NE((probe.out + probe.err).find(c.words), std::string::npos) << probe.out << probe.err;
    }
}

// Icinga 2 as a foreground daemon with a configuration and state of its own,
// running the probe through the CheckCommand the package ships (included
// as it is, only its program and data sources pointed at this build's),
// its perfdata writer showing the state, output and performance data of
// each service.
TEST_F(Consumers, Icinga2RunsTheShippedCheckCommand)
{
    TempDir icinga;
    for (const char* folder : {"data", "log", "cache", "spool", "spool/tmp", "run", "perfdata"})
        ASSERT_EQ(mkdir((icinga.path + "/" + folder).c_str(), 0700), 0);
    const std::string d = icinga.path;
    const std::string silent = servers.Settings("silent.ini", servers.Pg("pg_silent"));
    // Each service exercises one argument of the command: its custom
    // variables and the state they must give.
    struct Service {
        const char* name;
        std::string vars;
        const char* state;
    };
    const std::vector<Service> services = {
        {"good", "vars.pingbase_settings = \"" + GoodSettings() + "\"", "OK"},
        {"wrong-password", "vars.pingbase_settings = \"" + WrongSettings() + "\"", "CRITICAL"},
        {"missing", "vars.pingbase_settings = \"" + d + "/absent.ini\"", "UNKNOWN"},
        // The settings file is required: Icinga refuses to run the command.
        {"no-settings", "", "UNKNOWN"},
        {"slow", "vars.pingbase_settings = \"" + GoodSettings() + "\"; vars.pingbase_warning = \"0.000001\"",
         "WARNING"},
        {"slower", "vars.pingbase_settings = \"" + GoodSettings() + "\"; vars.pingbase_critical = \"0.000001\"",
         "CRITICAL"},
        {"few-clients", "vars.pingbase_settings = \"" + GoodSettings() + "\"; vars.pingbase_clients_warning = \"5:\"",
         "WARNING"},
        {"too-few-clients",
         "vars.pingbase_settings = \"" + GoodSettings() + "\"; vars.pingbase_clients_critical = \"5:\"", "CRITICAL"},
        {"silent-server", "vars.pingbase_settings = \"" + silent + "\"; vars.pingbase_timeout = \"1:unknown\"",
         "UNKNOWN"},
        // Bad usage: the state line is what Icinga 2 shows first, nothing before it.
        {"bad-option", "vars.pingbase_settings = \"" + GoodSettings() + "\"; vars.pingbase_timeout = \"ten\"", "UNKNOWN"},
        // A flag: given alone, never followed by the variable's value.
        {"show-user", "vars.pingbase_settings = \"" + GoodSettings() + "\"; vars.pingbase_show_user = true", "OK"},
    };
    std::string odbcEnv;
    for (const auto& [name, value] : servers.OdbcEnv())
        if (value != UNSET)
            odbcEnv += "\"" + name + "\" = \"" + value + "\"; ";
    std::ostringstream conf;
    conf << "include <itl>\n"
         << "include \"" << PINGBASE_ICINGA2_COMMAND << "\"\n"
         << "object CheckCommand \"pingbase-probe-built\" {\n"
         << "  import \"pingbase-probe\"\n"
         << "  command = [ \"" << PINGBASE_PROBE_EXE << "\" ]\n"
         << "  env = { " << odbcEnv << "}\n"
         << "}\n"
         << "object CheckerComponent \"checker\" { }\n"
         << "object PerfdataWriter \"perfdata\" {\n"
         << "  host_perfdata_path = \"" << d << "/perfdata/host\"\n"
         << "  service_perfdata_path = \"" << d << "/perfdata/service\"\n"
         << "  host_temp_path = \"" << d << "/perfdata/host.tmp\"\n"
         << "  service_temp_path = \"" << d << "/perfdata/service.tmp\"\n"
         << "  service_format_template = \"SERVICEDESC::$service.name$\\tSERVICESTATE::$service.state$"
         << "\\tSERVICEPERFDATA::$service.perfdata$\\tSERVICEOUTPUT::$service.output$\"\n"
         << "  rotation_interval = 1s\n"
         // The default template and the output that Icinga 2 shows.
         << "  service_format_template = \"DATATYPE::SERVICEPERFDATA\\tSERVICEDESC::$service.name$\\t"
            "SERVICEPERFDATA::$service.perfdata$\\tSERVICESTATE::$service.state$\\tSERVICEOUTPUT::$service.output$\"\n"
         << "}\n"
         << "object Host \"db\" { check_command = \"dummy\"; enable_active_checks = false }\n"
         << "template Service \"probe\" {\n"
         << "  host_name = \"db\"; check_command = \"pingbase-probe-built\"\n"
         << "  check_interval = 1s; retry_interval = 1s; max_check_attempts = 1\n"
         << "}\n";
    for (const Service& service : services)
        conf << "object Service \"" << service.name << "\" { import \"probe\"; " << service.vars << " }\n";
    icinga.Write("icinga2.conf", conf.str());
    const std::string user = getuid() == 0 ? "root" : RunProcess({"id", "-un"}).out;
    const std::string group = getuid() == 0 ? "root" : RunProcess({"id", "-gn"}).out;
    const auto trimmed = [](std::string s) { while (!s.empty() && s.back() == '\n') s.pop_back(); return s; };
    Child daemon({"icinga2", "daemon", "-c", d + "/icinga2.conf", "-DDataDir=" + d + "/data", "-DLogDir=" + d + "/log",
                  "-DCacheDir=" + d + "/cache", "-DSpoolDir=" + d + "/spool", "-DInitRunDir=" + d + "/run",
                  "-DRunAsUser=" + trimmed(user), "-DRunAsGroup=" + trimmed(group)});

    // The last line of each service in the rotated perfdata files.
    std::map<std::string, std::map<std::string, std::string>> last;
    const auto read = [&] {
        DIR* folder = opendir((d + "/perfdata").c_str());
        for (dirent* entry; folder != nullptr && (entry = readdir(folder)) != nullptr;) {
            const std::string name = entry->d_name;
            if (name.rfind("service.", 0) != 0 || name == "service.tmp")
                continue;
            std::istringstream lines(ReadFileText(d + "/perfdata/" + name));
            for (std::string line; std::getline(lines, line);) {
                std::map<std::string, std::string> fields;
                std::istringstream parts(line);
                for (std::string part; std::getline(parts, part, '\t');) {
                    const size_t at = part.find("::");
                    if (at != std::string::npos)
                        fields[part.substr(0, at)] = part.substr(at + 2);
                }
                last[fields["SERVICEDESC"]] = fields;
            }
        }
        if (folder != nullptr)
            closedir(folder);
        for (const Service& service : services)
            if (last.count(service.name) == 0)
                return false;
        return true;
    };
    ASSERT_TRUE(Eventually(60, read)) << "services seen: " << last.size() << "\n" << ReadFileText(d + "/log/icinga2/icinga2.log");
    for (const Service& service : services)
        EXPECT_EQ(last[service.name]["SERVICESTATE"], service.state)
            << service.name << ": " << last[service.name]["SERVICEOUTPUT"];
    EXPECT_NE(last["good"]["SERVICEPERFDATA"].find("time="), std::string::npos) << last["good"]["SERVICEPERFDATA"];
    EXPECT_NE(last["good"]["SERVICEPERFDATA"].find("clients=3"), std::string::npos) << last["good"]["SERVICEPERFDATA"];
    EXPECT_EQ(last["good"]["SERVICEOUTPUT"].rfind("PINGBASE OK - 3 clients", 0), 0) << last["good"]["SERVICEOUTPUT"];
    EXPECT_NE(last["slow"]["SERVICEPERFDATA"].find(";0.000001;"), std::string::npos) << last["slow"]["SERVICEPERFDATA"];
    EXPECT_NE(last["slower"]["SERVICEPERFDATA"].find(";;0.000001;"), std::string::npos)
        << last["slower"]["SERVICEPERFDATA"];
    EXPECT_NE(last["no-settings"]["SERVICEOUTPUT"].find("pingbase_settings"), std::string::npos)
        << last["no-settings"]["SERVICEOUTPUT"];
    EXPECT_NE(last["silent-server"]["SERVICEOUTPUT"].find("PINGBASE UNKNOWN"), std::string::npos)
        << last["silent-server"]["SERVICEOUTPUT"];
    EXPECT_EQ(last["bad-option"]["SERVICEOUTPUT"].rfind("PINGBASE UNKNOWN - --timeout: ", 0), 0u)
        << last["bad-option"]["SERVICEOUTPUT"];
    EXPECT_EQ(last["good"]["SERVICEOUTPUT"].rfind("PINGBASE OK - 3 clients, data source pg_ok, ", 0), 0u)
        << last["good"]["SERVICEOUTPUT"];
}

// The Zabbix agent's test mode (zabbix_agentd -t KEY) with the shipped lines
// included, only the program and the discovered files pointed at the test's:
// the agent runs each command itself, through sh, and prints what an item
// would get. Discovery names every file given, a folder with a blank
// included, and each discovered path, put in the item prototype's key, gives
// its json report; a server that never answers gives the probe's own timeout
// report within the agent's default Timeout of 3 s, not the agent's kill.
TEST_F(Consumers, ZabbixAgentRunsTheShippedLines)
{
    if (RunProcess({"sh", "-c", "command -v zabbix_agentd"}).status != 0)
        GTEST_SKIP() << "no zabbix_agentd (Debian's zabbix-agent)";
    TempDir zabbix;
    ASSERT_EQ(mkdir((zabbix.path + "/Quendorix prod").c_str(), 0700), 0);
    const std::string spaced = zabbix.Write("Quendorix prod/Quendorix.ini", servers.Pg());
    const std::string silent = servers.Settings("silent.ini", servers.Pg("pg_silent"));
    const std::vector<std::string> files = {GoodSettings(), spaced, WrongSettings(), silent};

    std::string discovered;
    for (const std::string& file : files)
        discovered += (discovered.empty() ? "" : " ") + std::string("'") + file + "'";
    const std::vector<std::pair<std::string, std::string>> swaps = {
        {"/usr/bin/pingbase-probe", PINGBASE_PROBE_EXE}, {"/etc/quendorix/Quendorix.ini", discovered}};
    std::string lines;
    std::istringstream shipped(ReadFileText(PINGBASE_ZABBIX_AGENT_CONF));
    for (std::string line; std::getline(shipped, line); lines += line + "\n")
        if (line.rfind("UserParameter=", 0) == 0)
            for (const auto& [from, to] : swaps)
                for (size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += to.size())
                    line.replace(at, from.size(), to);
    const std::string included = zabbix.Write("pingbase-probe.conf", lines);
    const std::string config = zabbix.Write("zabbix_agentd.conf", "LogType=console\nPidFile=" + zabbix.path
                                                                      + "/agentd.pid\nInclude=" + included + "\n");
    // What the agent would send for key: the text of "[t|TEXT]".
    const auto agent = [&](const std::string& key, ProcessResult* run) {
        *run = RunProcess({"zabbix_agentd", "-c", config, "-t", key}, servers.OdbcEnv(), "", "", 30);
        const size_t from = run->out.find("[t|");
        if (from == std::string::npos || run->out.size() < from + 5 || run->out.compare(run->out.size() - 2, 2, "]\n") != 0)
            return std::string();
        return run->out.substr(from + 3, run->out.size() - from - 5);
    };

    ProcessResult run;
    const nlohmann::json instances = nlohmann::json::parse(agent("pingbase.discovery", &run), nullptr, false);
    ASSERT_TRUE(instances.is_array()) << run.out << run.err;
    ASSERT_EQ(instances.size(), files.size()) << run.out;
    const struct {
        const char* why;
        bool ok;
        const char* stage;
    } expected[] = {
        {"a database that answers", true, nullptr},
        {"a folder with a blank: the command quotes the key's parameter", true, nullptr},
        {"a wrong password: the report, though the probe ends with 1", false, "login"},
        {"a server that never answers: the probe's -t ends it before the agent's Timeout", false, "timeout"},
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(expected[i].why);
        const nlohmann::json& instance = instances[i];
        ASSERT_EQ(instance.size(), 1u) << instance;
        ASSERT_EQ(instance["{#SETTINGS}"], files[i]) << instance;
        // The item prototype's key: pingbase.check["{#SETTINGS}"].
        const std::string key = "pingbase.check[\"" + instance["{#SETTINGS}"].get<std::string>() + "\"]";
        const nlohmann::json report = nlohmann::json::parse(agent(key, &run), nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out << run.err;
        EXPECT_EQ(report["ok"], expected[i].ok) << report;
        if (expected[i].stage != nullptr)
            EXPECT_EQ(report["stage"], expected[i].stage) << report;
        else
            EXPECT_EQ(report["clients"], 3) << report;
        EXPECT_LT(run.seconds, 3.0) << report;
    }
}

// Discovery opens no file: one that is missing is named all the same, status
// 0, nothing on standard error (which the Zabbix agent mixes into the value).
TEST_F(Consumers, ZabbixDiscoveryNamesFilesItNeverOpens)
{
    const ProcessResult probe =
        RunProbe({"/nonexistent/Quendorix.ini", GoodSettings(), "--format", "zabbix-discovery"}, servers.OdbcEnv());
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    EXPECT_EQ(probe.out, "[{\"{#SETTINGS}\":\"/nonexistent/Quendorix.ini\"},{\"{#SETTINGS}\":\"" + GoodSettings() + "\"}]\n");
}
