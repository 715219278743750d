// The Prometheus text exposition format, for node_exporter's textfile
// collector.
#include "report.h"

#include "numbers.h"
#include "version.h"

namespace {

// Backslash, double quote and line feed are escaped in label values.
std::string Label(const std::string& value)
{
    std::string escaped;
    for (char c : value) {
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

// name{labels} value, the braces left out when there are no labels.
std::string Sample(const char* name, const std::string& labels, const std::string& value)
{
    return std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
}

std::string With(const std::string& labels, const std::string& more)
{
    return labels.empty() ? more : labels + "," + more;
}

} // namespace

std::string PrometheusReport(const ProbeOptions& options, const CheckResult& result, double now)
{
    const std::string labels;
    const bool up = result.stage == Stage::None;
    std::string text = Family("pingbase_up", "1 when the last check connected and counted the client table, else 0.");
    text += Sample("pingbase_up", labels, up ? "1" : "0");
    text += Family("pingbase_state", "The state of the last check: 0 ok, 1 warning, 2 critical, 3 unknown.");
    text += Sample("pingbase_state", labels, std::to_string(StateOf(options, result)));
    if (up) {
        text += Family("pingbase_clients", "Rows of the client table at the last check.");
        text += Sample("pingbase_clients", labels, std::to_string(result.clients));
    }
    text += Family("pingbase_check_duration_seconds", "Time the last check took in all (with --wait, the whole wait).");
    text += Sample("pingbase_check_duration_seconds", labels, Seconds(CheckedSeconds(options, result)));
    if (result.connectRan || result.countRan) {
        text += Family("pingbase_check_phase_duration_seconds", "Time the last attempt spent in the connect and the count.");
        if (result.connectRan)
            text += Sample("pingbase_check_phase_duration_seconds", With(labels, "phase=\"connect\""),
                           Seconds(result.connectSeconds));
        if (result.countRan)
            text += Sample("pingbase_check_phase_duration_seconds", With(labels, "phase=\"count\""),
                           Seconds(result.countSeconds));
    }
    if (!up) {
        text += Family("pingbase_check_failure_info", "The stage, step and SQLSTATE of the last check's failure.");
        std::string failure = "stage=" + Label(StageName(result.stage)) + ",phase=" + Label(StepName(result.step));
        if (!result.sqlState.empty())
            failure += ",sqlstate=" + Label(result.sqlState);
        text += Sample("pingbase_check_failure_info", With(labels, failure), "1");
    }
    text += Family("pingbase_check_attempts", "Attempts the last check made.");
    text += Sample("pingbase_check_attempts", labels, std::to_string(result.attempts));
    text += Family("pingbase_last_check_timestamp_seconds", "When the last check ended, in seconds since 1970.");
    text += Sample("pingbase_last_check_timestamp_seconds", labels, Seconds(now));
    text += Family("pingbase_build_info", "The version of pingbase-probe.");
    text += "pingbase_build_info{version=" + Label(PINGBASE_VERSION) + "} 1\n";
    return text;
}
