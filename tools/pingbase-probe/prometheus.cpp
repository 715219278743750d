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

// name{labels} value, the braces left out when there are no labels.
std::string Sample(const char* name, const std::string& labels, const std::string& value)
{
    return std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
}

std::string With(const std::string& labels, const std::string& more)
{
    return labels.empty() ? more : labels + "," + more;
}

// What tells the instances of one run (and of several files in one folder)
// apart: the data source, the settings file, the operator's own labels.
std::string InstanceLabels(const ProbeOptions& options, const CheckResult& result)
{
    std::string labels;
    if (!result.dataSource.empty())
        labels = "data_source=" + Label(result.dataSource);
    if (!result.settingsFile.empty())
        labels = With(labels, "settings=" + Label(result.settingsFile));
    if (options.showUser && !result.user.empty())
        labels = With(labels, "user=" + Label(result.user));
    for (const auto& label : options.labels)
        labels = With(labels, label.first + "=" + Label(label.second));
    return labels;
}

// A family's HELP and TYPE once, then a sample for each instance that has one.
template <typename Samples>
std::string Series(const char* name, const char* help, const std::vector<CheckResult>& results, Samples samples)
{
    std::string lines;
    for (const CheckResult& result : results)
        lines += samples(result);
    return lines.empty() ? "" : Family(name, help) + lines;
}

} // namespace

std::string PrometheusReport(const ProbeOptions& options, const std::vector<CheckResult>& results, double now)
{
    const auto labels = [&options](const CheckResult& r) { return InstanceLabels(options, r); };
    std::string text = Series("pingbase_up", "1 when the last check connected and counted the client table, else 0.",
                              results, [&](const CheckResult& r) {
                                  return Sample("pingbase_up", labels(r), r.stage == Stage::None ? "1" : "0");
                              });
    text += Series("pingbase_state", "The state of the last check: 0 ok, 1 warning, 2 critical, 3 unknown.", results,
                   [&](const CheckResult& r) {
                       return Sample("pingbase_state", labels(r), std::to_string(StateOf(options, r)));
                   });
    text += Series("pingbase_clients", "Rows of the client table at the last check.", results, [&](const CheckResult& r) {
        return r.stage == Stage::None ? Sample("pingbase_clients", labels(r), std::to_string(r.clients)) : "";
    });
    text += Series("pingbase_check_duration_seconds", "Time the last check took in all (with --wait, the whole wait).",
                   results, [&](const CheckResult& r) {
                       return Sample("pingbase_check_duration_seconds", labels(r), Seconds(CheckedSeconds(options, r)));
                   });
    text += Series("pingbase_check_phase_duration_seconds", "Time the last attempt spent in the connect and the count.",
                   results, [&](const CheckResult& r) {
                       std::string lines;
                       if (r.connectRan)
                           lines += Sample("pingbase_check_phase_duration_seconds",
                                           With(labels(r), "phase=\"connect\""), Seconds(r.connectSeconds));
                       if (r.countRan)
                           lines += Sample("pingbase_check_phase_duration_seconds",
                                           With(labels(r), "phase=\"count\""), Seconds(r.countSeconds));
                       return lines;
                   });
    text += Series("pingbase_check_failure_info", "The stage, step and SQLSTATE of the last check's failure.", results,
                   [&](const CheckResult& r) {
                       if (r.stage == Stage::None)
                           return std::string();
                       std::string failure = "stage=" + Label(StageName(r.stage)) + ",phase=" + Label(StepName(r.step));
                       if (!r.sqlState.empty())
                           failure += ",sqlstate=" + Label(r.sqlState);
                       if (!r.reason.empty())
                           failure += ",reason=" + Label(r.reason);
                       return Sample("pingbase_check_failure_info", With(labels(r), failure), "1");
                   });
    text += Series("pingbase_check_attempts", "Attempts the last check made.", results, [&](const CheckResult& r) {
        return Sample("pingbase_check_attempts", labels(r), std::to_string(r.attempts));
    });
    text += Series("pingbase_last_check_timestamp_seconds", "When the last check ended, in seconds since 1970.", results,
                   [&](const CheckResult& r) {
                       return Sample("pingbase_last_check_timestamp_seconds", labels(r), Seconds(now));
                   });
    // With the instance's labels too: the reports of two runs may lie in one folder.
    text += Series("pingbase_build_info", "The version of pingbase-probe.", results, [&](const CheckResult& r) {
        return Sample("pingbase_build_info", With(labels(r), "version=" + Label(PINGBASE_VERSION)), "1");
    });
    return text;
}
