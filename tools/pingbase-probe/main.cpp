// pingbase-probe: pingbase's check (same reader, lookups, connect and the
// one count) reported for monitoring systems, container health checks and
// start-up scripts.
#include "arguments.h"
#include "attempt.h"
#include "bitness.h"
#include "checked_output.h"
#include "numbers.h"
#include "options.h"
#include "output.h"
#include "process_hygiene.h"
#include "report.h"
#include "wait.h"
#include "version.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Bad usage: in the plugin format the UNKNOWN line on standard output only
// (a monitoring core shows standard error first, which would push the state
// line into the long output), in prtg the error document there (PRTG reads
// nothing else), in the others the reason on standard error.
void ReportUsageError(Format format, const std::string& problem)
{
    const std::string report = UsageReport(format, problem);
    if (!report.empty())
        std::fputs(report.c_str(), stdout);
    else
        std::fprintf(stderr, "pingbase-probe: %s\n", problem.c_str());
}

const struct {
    const char* name;
    Format format;
} kFormats[] = {{"plugin", Format::Plugin},     {"json", Format::Json}, {"prometheus", Format::Prometheus},
                {"checkmk", Format::Checkmk},   {"prtg", Format::Prtg}, {"zabbix-discovery", Format::ZabbixDiscovery}};

bool FormatNamed(const std::string& name, Format* format)
{
    for (const auto& known : kFormats) {
        if (name == known.name) {
            *format = known.format;
            return true;
        }
    }
    return false;
}

// The format a usage error is reported in, read before the parse: a bad
// option ahead of --format must not give a json caller the plugin line.
Format FormatAsked(int argc, char** argv)
{
    Format format = Format::Plugin;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--format" && i + 1 < argc)
            FormatNamed(argv[++i], &format);
        else if (arg.compare(0, 9, "--format=") == 0)
            FormatNamed(arg.substr(9), &format);
    }
    return format;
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

// A number of seconds within its documented bounds, in the C locale's
// decimal notation only: CLI11's own conversion takes "nan" (which passes
// its range check), "inf" and exponents.
void AddSeconds(CLI::App& app, const char* name, const char* what, double* seconds, double least, double most,
                const char* bounds)
{
    app.add_option_function<std::string>(
           name,
           [=](const std::string& text) {
               double value = 0;
               if (!ParseNumber(text, &value) || !(value >= least && value <= most))
                   throw CLI::ValidationError(name, "\"" + text + "\": seconds from " + bounds + " expected");
               *seconds = value;
           },
           what)
        ->option_text("SECONDS");
}

// The command line, checked as CLI11 parses it.
void DefineOptions(CLI::App& app, ProbeOptions* options)
{
    app.set_version_flag("-V,--version", std::string("pingbase-probe ") + PINGBASE_VERSION + " (" + BuildBitness() + ")");
    app.add_option("SETTINGS-FILE", options->settingsPaths,
                   "the settings file, as pingbase reads it; in the prometheus, checkmk and zabbix-discovery formats one "
                   "or more")
        ->required();
    app.add_option_function<std::string>(
           "--format",
           [options](const std::string& name) {
               if (!FormatNamed(name, &options->format))
                   throw CLI::ValidationError("--format",
                                              "\"" + name + "\" is not plugin, json, prometheus, checkmk, prtg or zabbix-discovery");
           },
           "plugin (default), json, prometheus, checkmk (local checks), prtg (EXE/Script Advanced) or zabbix-discovery")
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
    AddSeconds(app, "--wait", "repeat the check until it succeeds or this many seconds passed", &options->waitSeconds,
               0, 86400, "0 to 86400");
    AddSeconds(app, "--interval", "seconds between the attempts of --wait (default 1)", &options->intervalSeconds,
               0.001, 3600, "0.001 to 3600");
    app.add_option("--output", options->outputPath, "write the report to FILE, replaced atomically")
        ->option_text("FILE");
    app.add_flag("--show-user", options->showUser,
                 "name the user, in every format (else the driver's messages show it as asterisks)");
    app.add_flag("-v,--verbose", options->verbosity,
                 "plugin: the long output with the account and every diagnostic record; -vv with the settings file's lookups too");
    app.add_option_function<std::vector<std::string>>(
           "--label",
           [options](const std::vector<std::string>& texts) {
               std::string error;
               for (const std::string& text : texts)
                   if (!ParseLabel(text, &options->labels, &error))
                       throw CLI::ValidationError("--label", error);
           },
           "prometheus: a label of your own on every series; checkmk: in every service name (repeatable)")
        ->option_text("NAME=VALUE")
        ->expected(1)
        ->take_all();
}

// What the options cannot say one by one: "" when they fit together.
std::string Misfit(const ProbeOptions& options)
{
    const bool instances = options.format == Format::Prometheus || options.format == Format::Checkmk;
    if (!instances && options.format != Format::ZabbixDiscovery && options.settingsPaths.size() > 1)
        return "several settings files are only for --format prometheus or checkmk (one report with each "
               "instance) and zabbix-discovery; in the other formats, one run per file";
    if (options.format == Format::ZabbixDiscovery && !options.checkOptionGiven.empty())
        return options.checkOptionGiven + " is not for --format zabbix-discovery, which only names the files: "
               "the check item's own command takes it";
    if (!instances && !options.labels.empty())
        return "--label is only for --format prometheus or checkmk";
    if (options.intervalGiven && options.waitSeconds <= 0)
        return "--interval is only for --wait";
    if (options.format != Format::Plugin && options.verbosity > 0)
        return "-v is only for --format plugin (the other formats always give everything)";
    return "";
}

int Run(int argc, char** argv)
{
    ProbeOptions options;
    CLI::App app{"Checks that the database of a settings file can be reached and its client table counted, as\n"
                 "pingbase does, and reports it for monitoring systems (plugin), scripts and container health checks\n"
                 "(json), Prometheus (prometheus), Checkmk's local checks (checkmk) or PRTG's EXE/Script Advanced\n"
                 "sensor (prtg).",
                 "pingbase-probe"};
    DefineOptions(app, &options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);   // --help, --version
    } catch (const CLI::ParseError& e) {
        ReportUsageError(FormatAsked(argc, argv), e.what());
        return EXIT_BAD_USAGE;
    }
    options.intervalGiven = app.count("--interval") > 0;
    for (const char* name : {"--timeout", "--warning", "--critical", "--clients-warning", "--clients-critical", "--wait",
                             "--show-user"})
        if (app.count(name) > 0)
            options.checkOptionGiven = name;

    // The same file in two spellings is one instance in every format,
    // before anything counts the files: checked once, reported once.
    options.settingsPaths = OneInstanceEach(options.settingsPaths);

    const std::string misfit = Misfit(options);
    if (!misfit.empty()) {
        ReportUsageError(options.format, misfit);
        return EXIT_BAD_USAGE;
    }

    std::string error;
    if (!OpenReportOutput(options.outputPath, options.format, options.timeoutSeconds, &error)) {
        ReportUsageError(options.format, error);
        return EXIT_BAD_USAGE;
    }

    // Each instance on its own; a deadline armed here is the one check's
    // in this process, and its last word the report of that check.
    // Discovery names the files and checks none.
    const auto check = [&options] {
        return CheckInstances(
            options,
            [&options](double secondsLeft, const CheckResult& ifItPasses, std::string* whyNot) {
                // A settings file on a hung file system holds its read
                // beyond any signal's reach; the driver's waits are not.
                const DeadlineReach reach = ifItPasses.step == Step::Settings ? DEADLINE_ONLY_A_THREAD_REACHES
                                                                              : DEADLINE_SIGNAL_REACHES;
                return ArmReportDeadline(secondsLeft, Report(options, {ifItPasses}, secondsLeft),
                                         ExitStatus(options, ifItPasses), reach, whyNot);
            },
            [] { DisarmReportDeadline(); });
    };
    const std::vector<CheckResult> results =
        options.format == Format::ZabbixDiscovery ? std::vector<CheckResult>{} : check();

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
    // the parent on the channel it was given, and it ends with no report of
    // its own.
    if (arguments.Count() == 2 + ATTEMPT_CHILD_ARGUMENTS && std::string(argv[1]) == kAttemptChildArgument)
        return RunAttemptChild(argv[2], argv[3], argv[4], argv[5], argv[6]);
    arguments.TakeHelpWord();
    const int status = Run(arguments.Count(), argv);
    // A report that did not reach standard output is no report.
    return FinishStandardOutput("pingbase-probe", status, EXIT_BAD_USAGE);
}
