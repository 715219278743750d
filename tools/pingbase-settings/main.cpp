// pingbase-settings: writes, encrypts, decrypts and explains the settings
// files that pingbase reads, through the same reader, cipher and connect.
#include "arguments.h"
#include "bitness.h"
#include "checked_output.h"
#include "commands.h"
#include "console.h"
#include "database.h"
#include "deadline.h"
#include "file_mode.h"
#include "process_hygiene.h"
#include "version.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

int UsageError(const std::string& message)
{
    PrintUtf8(stderr, "pingbase-settings: %s\n", message.c_str());
    return EXIT_USAGE;
}

namespace {

int Run(int argc, char** argv)
{
    CLI::App app{"Writes, encrypts, decrypts and explains pingbase's settings files.\n"
                 "The key is PINGBASE_KEY when set and not empty, else the built-in default.\n"
                 "Secrets are read from standard input only, without echo on a terminal.",
                 "pingbase-settings"};
    app.set_version_flag("-V,--version", std::string(PINGBASE_VERSION) + " (" + BuildBitness() + ")");
    app.require_subcommand(1);
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        // A mistyped command would otherwise read as a missing one.
        const std::vector<std::string> rest = failed->remaining();
        const std::string what = failed->get_subcommands().empty() && !rest.empty()
                                     ? "unknown command " + rest.front()
                                     : std::string(e.what());
        return "pingbase-settings: " + what + "\nRun with --help for more information.\n";
    });

    app.add_subcommand("encrypt", "plain texts on standard input, one a line -> stored values");
    app.add_subcommand("decrypt", "stored values on standard input, one a line -> plain texts");

    WriteOptions write;
    CLI::App* writeCommand = app.add_subcommand(
        "write", "password on standard input -> a settings file with SQLSERVER, LOGIN and PASS in FILE or on standard output");
    writeCommand->add_option("--dsn", write.dsn, "ODBC data source name")->required()->option_text("NAME");
    writeCommand->add_option("--login", write.login, "database user")->required()->option_text("USER");
    writeCommand->add_option("--section", write.section, "section of every heading line (default DB)")->option_text("TEXT");
    writeCommand->add_option("--client", write.client, "client number of every record line (default 1)")->option_text("N");
    writeCommand->add_option("--output", write.output,
                             std::string("write the settings file FILE, whole or not at all, ") + NewFileRightsText())
        ->option_text("FILE");
    writeCommand->add_flag("--force", write.force, std::string("replace FILE if it exists, ") + ReplacedFileRightsText());

    ExplainOptions explain;
    CLI::App* explainCommand = app.add_subcommand(
        "explain", "what pingbase will do with FILE; exit 0 nothing to report, 1 warnings or a failing check, 2 usage");
    explainCommand->add_option("FILE", explain.path, "the settings file")->required();
    explainCommand->add_flag("--connect", explain.connect, "also try the connection, as pingbase makes it");

    DataSourcesOptions dataSources;
    CLI::App* dataSourcesCommand = app.add_subcommand(
        "data-sources", "the data sources this build sees, each with its driver; with NAME where that one is, or the "
                        "names near it; exit 0 listed or found, 1 not found, 2 usage, 3 cannot be read");
    CLI::Option* nameOption =
        dataSourcesCommand->add_option("NAME", dataSources.name, "a data source name, as SQLSERVER gives it");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);   // --help, --version
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return EXIT_USAGE;
    }

    if (app.got_subcommand("encrypt"))
        return RunEncrypt();
    if (app.got_subcommand("decrypt"))
        return RunDecrypt();
    if (app.got_subcommand(writeCommand))
        return RunWrite(write);
    if (app.got_subcommand(dataSourcesCommand)) {
        dataSources.named = nameOption->count() > 0;
        return RunDataSources(dataSources);
    }
    return RunExplain(explain);
}

} // namespace

int main(int narrowCount, char** narrowArguments)
{
    SecureProcessStart();
    // explain --connect prints the count's own failure line as pingbase
    // does: with the count's deadline disarmed.
    SetBeforeCountMessage(DisarmDeadline);
    Utf8Arguments arguments(narrowCount, narrowArguments);
    arguments.TakeHelpWord();
    const int status = Run(arguments.Count(), arguments.Values());
    return FinishStandardOutput("pingbase-settings", status, EXIT_USAGE);
}
