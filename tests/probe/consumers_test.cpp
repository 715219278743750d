// The probe's formats read by their real consumers: Icinga 2 running the
// plugin through the shipped CheckCommand, promtool checking the exposition
// format, node_exporter serving it from its textfile folder, also as the
// shipped systemd unit writes it, and Prometheus evaluating the shipped
// alert rules on what node_exporter serves.
#include "probe_support.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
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
    EXPECT_TRUE(exporter.Serves("pingbase_up 1")) << metrics;
    EXPECT_NE(metrics.find("\npingbase_clients 3\n"), std::string::npos);
    EXPECT_NE(metrics.find("\npingbase_build_info{version=\""), std::string::npos);
    EXPECT_NE(metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << metrics;

    ASSERT_EQ(RunProbe({WrongSettings(), "--format", "prometheus", "--output", output}, servers.OdbcEnv()).status, 1);
    EXPECT_TRUE(exporter.Serves("pingbase_up 0")) << metrics;
    EXPECT_NE(metrics.find("\npingbase_check_failure_info{sqlstate=\"08001\",stage=\"login\"} 1\n"), std::string::npos)
        << metrics;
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
    EXPECT_TRUE(exporter.Serves("pingbase_up 1")) << exporter.metrics;
    std::string label = textfiles.path + "/" + file;   // as the exposition format escapes a label value
    for (size_t at = 0; (at = label.find('\\', at)) != std::string::npos; at += 2)
        label.insert(at, 1, '\\');
    EXPECT_NE(exporter.metrics.find("\nnode_textfile_mtime_seconds{file=\"" + label + "\"} "), std::string::npos)
        << exporter.metrics;
    EXPECT_NE(exporter.metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << exporter.metrics;
}

// A real Prometheus scraping node_exporter every second with the shipped
// alert rules: a report that says down and whose file was last written ten
// minutes ago gives PingbaseDatabaseDown pending (its 5 minutes have not
// passed) and PingbaseReportStale firing, both naming the node_exporter;
// PingbaseAbsent stays quiet.
TEST_F(Consumers, PrometheusEvaluatesTheShippedRules)
{
    TempDir textfiles;
    const std::string output = textfiles.path + "/pingbase.prom";
    ASSERT_EQ(RunProbe({WrongSettings(), "--format", "prometheus", "--output", output}, servers.OdbcEnv()).status, 1);
    const timeval written[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    ASSERT_EQ(utimes(output.c_str(), written), 0);
    NodeExporter exporter(textfiles.path);
    ASSERT_TRUE(exporter.Serves("pingbase_up 0")) << exporter.metrics;

    TempDir prometheus;
    const std::string target = "127.0.0.1:" + std::to_string(exporter.port);
    const std::string config = prometheus.Write("prometheus.yml",
        "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        "rule_files:\n  - " PINGBASE_PROMETHEUS_RULES "\n"
        "scrape_configs:\n  - job_name: node\n    static_configs:\n      - targets: ['" + target + "']\n");
    const int port = FreePort();
    Child server({"prometheus", "--config.file=" + config, "--storage.tsdb.path=" + prometheus.path + "/data",
                  "--web.listen-address=127.0.0.1:" + std::to_string(port), "--log.level=warn"});

    // alert name -> its state and labels, from the HTTP API.
    std::map<std::string, nlohmann::json> alerts;
    std::string answer;
    const bool raised = Eventually(60, [&] {
        answer = HttpGet(port, "/api/v1/alerts");
        const size_t body = answer.find("\r\n\r\n");
        if (body == std::string::npos)
            return false;
        const nlohmann::json parsed = nlohmann::json::parse(answer.substr(body + 4), nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("data"))
            return false;
        alerts.clear();
        for (const nlohmann::json& alert : parsed["data"]["alerts"])
            alerts[alert["labels"]["alertname"].get<std::string>()] = alert;
        return alerts.count("PingbaseDatabaseDown") == 1 && alerts.count("PingbaseReportStale") == 1 &&
               alerts["PingbaseReportStale"]["state"] == "firing";
    });
    ASSERT_TRUE(raised) << answer;
    EXPECT_EQ(alerts["PingbaseDatabaseDown"]["state"], "pending");
    EXPECT_EQ(alerts["PingbaseDatabaseDown"]["labels"]["instance"], target);
    EXPECT_EQ(alerts["PingbaseDatabaseDown"]["labels"]["severity"], "critical");
    EXPECT_EQ(alerts["PingbaseReportStale"]["labels"]["file"], output);
    EXPECT_EQ(alerts["PingbaseReportStale"]["labels"]["instance"], target);
    EXPECT_EQ(alerts.count("PingbaseAbsent"), 0u) << answer;
    EXPECT_EQ(alerts.count("PingbaseReportGone"), 0u) << answer;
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
}
