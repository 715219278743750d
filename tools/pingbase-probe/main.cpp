// pingbase-probe: pingbase's check (same reader, lookups, connect and the
// one count) reported for monitoring systems, container health checks and
// start-up scripts.
#include "absolute_path.h"
#include "arguments.h"
#include "attempt.h"
#include "checked_output.h"
#include "options.h"
#include "output.h"
#include "process_hygiene.h"
#include "report.h"
#include "wait.h"
#include "version.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Bad usage: an UNKNOWN line for a monitoring core, the reason on standard
// error for everyone.
int UsageError(Format format, const std::string& problem)
{
    const std::string line = UsageReport(format, problem);
    std::fputs(line.c_str(), stdout);
    std::fprintf(stderr, "pingbase-probe: %s\n", problem.c_str());
    return EXIT_BAD_USAGE;
}

// A range option: its text checked as it is parsed.
void AddRange(CLI::App& app, const char* name, const char* what, Range* range)
{
    app.add_option_function<std::string>(
           name,
           [range, name](const std::string& text) {
               std::string error;
               if (!ParseRange(text, range, &error))
                   throw CLI::ValidationError(name, error);
           },
           what)
        ->option_text("RANGE");
}

// The command line, checked as CLI11 parses it.
void DefineOptions(CLI::App& app, ProbeOptions* options)
{
    app.set_version_flag("-V,--version", PINGBASE_VERSION);
    app.add_option("SETTINGS-FILE", options->settingsPaths,
                   "the settings file, as pingbase reads it; in the prometheus format one or more")
        ->required();
    const std::map<std::string, Format> formats = {
        {"plugin", Format::Plugin}, {"json", Format::Json}, {"prometheus", Format::Prometheus}};
    app.add_option("--format", options->format, "plugin (default), json or prometheus")
        ->transform(CLI::CheckedTransformer(formats))
        ->option_text("FORMAT");
    app.add_option_function<std::string>(
           "-t,--timeout",
           [options](const std::string& text) {
               std::string error;
               if (!ParseTimeout(text, &options->timeoutSeconds, &options->timeoutState, &error))
                   throw CLI::ValidationError("--timeout", error);
           },
           "one deadline for the whole check (default 10); STATE: the plugin state of a timeout, critical (default), "
           "warning, unknown or ok")
        ->option_text("SECONDS[:STATE]");
    AddRange(app, "-w,--warning", "warning threshold on the total time in seconds", &options->timeWarning);
    AddRange(app, "-c,--critical", "critical threshold on the total time in seconds", &options->timeCritical);
    AddRange(app, "--clients-warning", "warning threshold on the number of clients", &options->clientsWarning);
    AddRange(app, "--clients-critical", "critical threshold on the number of clients", &options->clientsCritical);
    app.add_option("--wait", options->waitSeconds, "repeat the check until it succeeds or this many seconds passed")
        ->check(CLI::Range(0.0, 86400.0))
        ->option_text("SECONDS");
    app.add_option("--interval", options->intervalSeconds, "seconds between the attempts of --wait (default 1)")
        ->check(CLI::Range(0.001, 3600.0))
        ->option_text("SECONDS");
    app.add_option("--output", options->outputPath, "write the report to FILE, replaced atomically")
        ->option_text("FILE");
    app.add_flag("--show-user", options->showUser, "name the user in the json format");
    app.add_option_function<std::vector<std::string>>(
           "--label",
           [options](const std::vector<std::string>& texts) {
               std::string error;
               for (const std::string& text : texts)
                   if (!ParseLabel(text, &options->labels, &error))
                       throw CLI::ValidationError("--label", error);
           },
           "prometheus: a label of your own on every series (repeatable)")
        ->option_text("NAME=VALUE")
        ->expected(1)
        ->take_all();
}

// What the options cannot say one by one: "" when they fit together.
std::string Misfit(const ProbeOptions& options)
{
    if (options.format != Format::Prometheus && options.settingsPaths.size() > 1)
        return "several settings files are only for --format prometheus (one report with a series for each); "
               "in the other formats, one run per file";
    if (options.format != Format::Prometheus && !options.labels.empty())
        return "--label is only for --format prometheus";
    return "";
}

int Run(int argc, char** argv)
{
    ProbeOptions options;
    CLI::App app{"Checks that the database of a settings file can be reached and its client table counted, as\n"
                 "pingbase does, and reports it for monitoring systems (plugin), scripts and container health checks\n"
                 "(json) or Prometheus (prometheus).",
                 "pingbase-probe"};
    DefineOptions(app, &options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);   // --help, --version
    } catch (const CLI::ParseError& e) {
        return UsageError(options.format, e.what());
    }

    const std::string misfit = Misfit(options);
    if (!misfit.empty())
        return UsageError(options.format, misfit);
    options.settingsPath = options.settingsPaths.front();

    std::string error;
    if (!OpenReportOutput(options.outputPath, &error))
        return UsageError(options.format, error);

    // One file after another, each with its own deadline; a deadline that
    // passes reports the files already checked with the one that hung.
    std::vector<CheckResult> results;
    for (const std::string& path : options.settingsPaths) {
        results.push_back(CheckUntilReady(
            options, path,
            [&options, &results, &path](double secondsLeft, const CheckResult& ifItPasses) {
                std::vector<CheckResult> all = results;
                all.push_back(ifItPasses);
                all.back().settingsFile = AbsolutePath(path);
                return ArmReportDeadline(secondsLeft, Report(options, all, secondsLeft), ExitStatus(options, all));
            },
            [] { DisarmReportDeadline(); }));
    }

    if (!WriteReport(Report(options, results), &error)) {
        std::fprintf(stderr, "pingbase-probe: %s\n", error.c_str());
        return EXIT_BAD_USAGE;
    }
    return ExitStatus(options, results);
}

} // namespace

int main(int narrowCount, char** narrowArguments)
{
    SecureProcessStart();
    // Windows: the UTF-16 command line as UTF-8, so that any path passes.
    Utf8Arguments arguments(narrowCount, narrowArguments);
    char** argv = arguments.Values();
    // An attempt of --wait, started by the probe itself: its lines go to
    // the parent through a pipe, and it ends with no report of its own.
    if (arguments.Count() == 4 && std::string(argv[1]) == kAttemptChildArgument)
        return RunAttemptChild(argv[2], argv[3]);
    const int status = Run(arguments.Count(), argv);
    // A report that did not reach standard output is no report.
    return FinishStandardOutput("pingbase-probe", status, EXIT_BAD_USAGE);
}
