// The Prometheus text exposition format, for node_exporter's textfile
// collector.
#include "report.h"

#include "numbers.h"
#include "printable.h"
#include "version.h"

namespace {

// Shown as every other format shows foreign text (printable.h: line ends,
// control bytes, bytes that are not UTF-8 and the characters that hide
// text spelled out), then backslash and double quote escaped: one invalid
// label makes the textfile collector drop the whole file.
std::string Label(const std::string& value)
{
    std::string escaped;
    for (char c : Printable(value.c_str())) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "\"" + escaped + "\"";
}

std::string With(const std::string& labels, const std::string& more)
{
    return labels.empty() || more.empty() ? labels + more : labels + "," + more;
}

// What tells the instances of one run (and of several files in one folder)
// apart, the same in every state: the settings file, the operator's own
// labels. What the file says goes into pingbase_info, what failed into
// pingbase_check_failure_info.
std::string InstanceLabels(const ProbeOptions& options, const CheckResult& result)
{
    std::string labels;
    if (!result.settingsFile.empty())
        labels = "settings=" + Label(result.settingsFile);
    for (const auto& label : options.labels)
        labels = With(labels, label.first + "=" + Label(label.second));
    return labels;
}

// One sample of a family: its labels beyond the instance's own, its value.
struct Sample {
    std::string labels;
    std::string value;
};
using Samples = std::vector<Sample>;

// Each family once, with the samples an instance gives it (none: the
// instance has no such figure).
const struct {
    const char* name;
    const char* help;
    Samples (*samples)(const ProbeOptions& options, const CheckResult& r, double now);
} kFamilies[] = {
    {"pingbase_up", "1 when the last check connected and counted the client table, else 0.",
     [](const ProbeOptions&, const CheckResult& r, double) {
         return Samples{{"", r.stage == Stage::None ? "1" : "0"}};
     }},
    {"pingbase_state", "The state of the last check: 0 ok, 1 warning, 2 critical, 3 unknown.",
     [](const ProbeOptions& options, const CheckResult& r, double) {
         return Samples{{"", std::to_string(StateOf(options, r))}};
     }},
    {"pingbase_clients", "Rows of the client table at the last check.",
     [](const ProbeOptions&, const CheckResult& r, double) {
         return r.stage == Stage::None ? Samples{{"", std::to_string(r.clients)}} : Samples{};
     }},
    {"pingbase_check_duration_seconds", "Time the last check took in all (with --wait, the whole wait).",
     [](const ProbeOptions& options, const CheckResult& r, double) {
         return Samples{{"", Seconds(CheckedSeconds(options, r))}};
     }},
    {"pingbase_check_phase_duration_seconds", "Time the last attempt spent in the connect and the count.",
     [](const ProbeOptions&, const CheckResult& r, double) {
         Samples samples;
         if (r.connectRan)
             samples.push_back({"phase=\"connect\"", Seconds(r.connectSeconds)});
         if (r.countRan)
             samples.push_back({"phase=\"count\"", Seconds(r.countSeconds)});
         return samples;
     }},
    {"pingbase_check_failure_info", "The stage, step and SQLSTATE of the last check's failure.",
     [](const ProbeOptions&, const CheckResult& r, double) {
         if (r.stage == Stage::None)
             return Samples{};
         std::string failure = "stage=" + Label(StageName(r.stage)) + ",phase=" + Label(StepName(r.step));
         if (!r.sqlState.empty())
             failure += ",sqlstate=" + Label(r.sqlState);
         if (!r.reason.empty())
             failure += ",reason=" + Label(r.reason);
         return Samples{{failure, "1"}};
     }},
    {"pingbase_info", "What the settings file names, once read: the data source (with --show-user the user).",
     [](const ProbeOptions& options, const CheckResult& r, double) {
         std::string named;
         if (!r.dataSource.empty())
             named = "data_source=" + Label(r.dataSource);
         if (options.showUser && !r.user.empty())
             named = With(named, "user=" + Label(r.user));
         return Samples{{named, "1"}};
     }},
    {"pingbase_check_attempts", "Attempts the last check made.",
     [](const ProbeOptions&, const CheckResult& r, double) {
         return Samples{{"", std::to_string(r.attempts)}};
     }},
    {"pingbase_last_check_timestamp_seconds", "When the last check ended, in seconds since 1970.",
     [](const ProbeOptions&, const CheckResult&, double now) {
         return Samples{{"", Seconds(now)}};
     }},
    // With the instance's labels too: the reports of two runs may lie in one folder.
    {"pingbase_build_info", "The version of pingbase-probe.",
     [](const ProbeOptions&, const CheckResult&, double) {
         return Samples{{"version=" + Label(PINGBASE_VERSION), "1"}};
     }},
};

} // namespace

// Each family's HELP and TYPE once, then its samples of every instance, as
// name{labels} value (the braces left out when there are no labels); a
// family no instance has a sample of is left out whole.
std::string PrometheusReport(const ProbeOptions& options, const std::vector<CheckResult>& results, double now)
{
    std::string text;
    for (const auto& family : kFamilies) {
        std::string lines;
        for (const CheckResult& result : results) {
            const std::string instance = InstanceLabels(options, result);
            for (const Sample& sample : family.samples(options, result, now)) {
                const std::string labels = With(instance, sample.labels);
                lines += family.name + (labels.empty() ? "" : "{" + labels + "}") + " " + sample.value + "\n";
            }
        }
        if (!lines.empty())
            text += std::string("# HELP ") + family.name + " " + family.help + "\n# TYPE " + family.name + " gauge\n"
                    + lines;
    }
    return text;
}
