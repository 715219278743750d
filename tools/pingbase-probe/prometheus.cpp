// The Prometheus text exposition format, for node_exporter's textfile
// collector.
#include "report.h"

#include "numbers.h"
#include "printable.h"
#include "version.h"


namespace {

// Backslash, double quote and line feed are escaped in label values, and
// a byte that is not UTF-8 is replaced: one invalid label makes the
// textfile collector drop the whole file.
std::string Label(const std::string& value)
{
    std::string escaped;
    for (char c : ValidUtf8(value)) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return "\"" + escaped + "\"";
}

std::string Family(const char* name, const char* help)
{
    return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

} // namespace

std::string PrometheusReport(const CheckResult& result, double now)
{
    const bool up = result.stage == Stage::None;
    std::string text = Family("pingbase_up", "1 when the last check connected and counted the client table, else 0.");
    text += std::string("pingbase_up ") + (up ? "1" : "0") + "\n";
    if (up) {
        text += Family("pingbase_clients", "Rows of the client table at the last check.");
        text += "pingbase_clients " + std::to_string(result.clients) + "\n";
    }
    text += Family("pingbase_check_duration_seconds", "Time the last check spent, by phase.");
    if (result.connectRan)
        text += "pingbase_check_duration_seconds{phase=\"connect\"} " + Seconds(result.connectSeconds) + "\n";
    if (result.countRan)
        text += "pingbase_check_duration_seconds{phase=\"count\"} " + Seconds(result.countSeconds) + "\n";
    text += "pingbase_check_duration_seconds{phase=\"total\"} " + Seconds(result.totalSeconds) + "\n";
    if (!up) {
        text += Family("pingbase_check_failure_info", "The stage and SQLSTATE of the last check's failure.");
        text += "pingbase_check_failure_info{stage=" + Label(StageName(result.stage))
                + ",sqlstate=" + Label(result.sqlState) + "} 1\n";
    }
    text += Family("pingbase_check_attempts", "Attempts the last check made.");
    text += "pingbase_check_attempts " + std::to_string(result.attempts) + "\n";
    text += Family("pingbase_last_check_timestamp_seconds", "When the last check ended, in seconds since 1970.");
    text += "pingbase_last_check_timestamp_seconds " + Seconds(now) + "\n";
    text += Family("pingbase_build_info", "The version of pingbase-probe.");
    text += "pingbase_build_info{version=" + Label(PINGBASE_VERSION) + "} 1\n";
    return text;
}
