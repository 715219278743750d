// explain: which entry answers each of pingbase's lookups and why, and
// what pingbase will misread in the file.
#include "commands.h"
#include "explain_file.h"
#include "lookups.h"

#include "bitness.h"
#include "console.h"
#include "crypto.h"
#include "effective_user.h"
#include "full_path.h"
#include "printable.h"
#include "regular_file.h"
#include "settings.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// explain's view of pingbase's check sequence: the lookups as they answer,
// the file's warnings after them, and with --connect the steps after that.
class ExplainSteps : public CheckObserver {
public:
    ExplainSteps(const ExplainOptions& options, const FileFacts& facts) : options_(options), facts_(facts) {}
    ~ExplainSteps() override
    {
        WipeLookups(&lookups_);
    }

    void Looked(const char* key, const LookupRecord& lookup) override
    {
        *LookupFor(&lookups_, key) = TakeLookup(lookup);
    }

    bool Before(CheckStep step, const CheckOutcome&) override
    {
        if (step == CheckStep::Settings)
            return true;
        return connect_ != nullptr && connect_->Before(step);
    }

    void After(CheckStep step, const CheckOutcome& outcome) override
    {
        if (step == CheckStep::Settings) {
            PrintLookups();
            // The driver's messages may quote the data source or the user.
            if (options_.connect)
                connect_.reset(new ConnectExplainer(passwordSentAsText_));
        } else if (connect_ != nullptr) {
            connect_->After(step, outcome);
        }
    }

    // explain's status once the sequence ended.
    int Finish(const CheckOutcome& outcome)
    {
        int result = warnings_ == 0 ? EXIT_OK : EXIT_FINDINGS;
        if (connect_ != nullptr) {
            const int connected = connect_->Finish(outcome);
            if (connected != EXIT_OK)
                result = connected;
        }
        return result;
    }

private:
    void PrintLookups()
    {
        for (const std::string& line : LookupLines(lookups_, false))
            PrintUtf8(stdout, "%s\n", line.c_str());
        const Lookup& server = lookups_.server;
        const Lookup& net8 = lookups_.net8;
        const Lookup& login = lookups_.login;
        const Lookup& pass = lookups_.pass;

        PrintUtf8(stdout, "Warnings:\n");
        warnings_ = PrintWarnings(options_.path.c_str(), facts_);
        const Lookup* used[3] = {server.plain.empty() ? &net8 : &server, &login, &pass};
        const char* names[3] = {"data source name", "user", "password"};
        for (int i = 0; i < 3; ++i) {
            if (used[i]->plain.size() > kMaxConnectText)
                warnings_ += Warn(used[i]->trace.recordLine,
                                  std::string("the ") + names[i] + " has " + std::to_string(used[i]->plain.size())
                                      + " characters; pingbase refuses more than 23 (Connect Error: -1)");
        }
        if (used[0]->plain.empty())
            warnings_ += Warn(0, "no data source name: the connect will fail");
        for (int i = 0; i < 2; ++i) {
            if (AnsweredByPassEntry(*used[i], pass)) {
                warnings_ += Warn(used[i]->trace.headingLine, std::string("the PASS entry also answers the ") + names[i]
                                                                  + " lookup: pingbase will send the password as the "
                                                                  + names[i]);
                passwordSentAsText_ = true;
            }
        }
        if (warnings_ == 0)
            PrintUtf8(stdout, "  none\n");
        WipeLookups(&lookups_);
    }

    const ExplainOptions& options_;
    const FileFacts& facts_;
    Lookups lookups_{};
    unsigned long long warnings_ = 0;
    bool passwordSentAsText_ = false;
    std::unique_ptr<ConnectExplainer> connect_;
};

} // namespace

int RunExplain(const ExplainOptions& options)
{
    const char* path = options.path.c_str();
    FILE* file = OpenSettingsFile(path, "rb");
    if (file == nullptr) {
        // pingbase takes such a path for a missing file (exit status 97).
        const int error = errno;
        // The full path: a relative one is taken from the current folder.
        PrintUtf8(stderr, "pingbase-settings: cannot read %s: %s\n", FullPath(path).c_str(),
                     error == 0 || !IsRegularOrMissing(path)
                         ? "not a regular file (a FIFO, socket, device or directory); pingbase reports it as missing"
                         : OpenErrorText(error).c_str());
        return EXIT_USAGE;
    }
    const FileFacts facts = ScanFile(file);
    std::fclose(file);

    PrintUtf8(stdout, "Settings file %s: %llu lines, %llu entries\n", path, facts.lines, facts.pairs);
    // Windows keeps the data sources of 32-bit and 64-bit programs apart.
    PrintUtf8(stdout, "Build: pingbase-settings %s, %s\n", PINGBASE_VERSION, BuildBitness().c_str());
    // Who asks decides which user data sources and files are seen.
    PrintUtf8(stdout, "Account: %s\n", AccountDescription().c_str());
    PrintUtf8(stdout, "Lookups (empty section, client 0, as pingbase asks):\n");
    // The file was opened for the scan: the presence test is made.
    ExplainSteps steps(options, facts);
    const CheckOutcome outcome = RunCheckSteps(path, Presence::Checked, steps);
    return steps.Finish(outcome);
}
