// One attempt of the check, exactly as pingbase makes it (reader, lookups,
// the 23-character refusal, connect, the one count), timed, with the stage
// of a failure and its first diagnostic record.
#ifndef PINGBASE_PROBE_CHECK_H
#define PINGBASE_PROBE_CHECK_H

#include "data_source.h"
#include "stage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// Seconds from since to now.
double SecondsSince(Clock::time_point since);

// The step an attempt was in when it ended: what a timeout names.
enum class Step { Settings, Connect, Count };

// A diagnostic record of the failed step, for the plugin's long output.
struct DiagnosticRecord {
    std::string step;              // the database module's name of the call
    std::string sqlState;
    int32_t native = 0;
    std::string text;              // as MessageText gives it
};

// An attempt in a child process sends it whole: attempt.cpp lists its fields.
struct CheckResult {
    std::string settingsFile;      // absolute, as given otherwise: what tells instances apart
    Stage stage = Stage::None;
    bool fileUnreadable = false;   // the settings stage because the file cannot be opened
    std::string problem;           // the settings stage in words
    std::string dataSource;        // as stored, shown on one line
    std::string user;              // for --show-user only
    std::string account;           // the account the check ran as, where the format names it (-v, json)
    bool secretInSettings = false; // the data source or user is the password's text: neither shown, nor any message
    int64_t clients = 0;
    std::string sqlState;          // of the first diagnostic record of the failed step, shown escaped
    int32_t native = 0;
    std::string message;           // its text: one line, at most 200 characters, no secret (or kMessageWithheld)
    std::string messageText;       // the same with its own line breaks and tabs, for formats that escape them
    std::vector<DiagnosticRecord> records;   // all of the failed step (none where the settings hold a secret)
    std::vector<std::string> lookupLines;    // -vv: the settings file's lookups, as explain shows them
    std::string reason;            // an unreadable settings file: the system's reason and the effective user
    bool connectRan = false;
    bool countRan = false;
    double connectSeconds = 0;
    double countSeconds = 0;
    double totalSeconds = 0;
    int32_t pingbaseStatus = 0;    // the exit status pingbase would give
    int attempts = 1;
    double waitedSeconds = 0;      // with --wait: the whole run, from the first attempt to the report
    bool lookedUp = false;         // for the driver stage: where the data source was looked for
    DataSourceLookup lookup;
    bool timedOut = false;         // the tool's deadline passed (a last word, or an attempt ended from outside)
    double timeoutSeconds = 0;
    Step step = Step::Settings;    // the step the attempt ended in
};

struct AttemptPlan {
    Clock::time_point deadline;    // the moment by which the attempt must have ended
    double timeoutSeconds = 0;     // the -t value, for the words of a passed deadline
    int attempt = 1;
    bool maskUser = true;          // the user as asterisks in the driver's messages (not with --show-user)
    bool lookups = false;          // -vv: the lookups, as explain shows them
    std::string account;           // the account to name in the report ("" where the format names none)
    // Arms the tool's deadline before each step (the settings file's
    // reading, the connect, the count): when secondsLeft pass, ifItPasses
    // is the report and the attempt ends. disarm ends that. false, with
    // *whyNot, when it could not be armed: the step is not made, and the
    // check could not be (NotChecked), which says nothing of the database.
    std::function<bool(double secondsLeft, const CheckResult& ifItPasses, std::string* whyNot)> arm;
    std::function<void()> disarm;
};

CheckResult RunCheck(const std::string& settingsPath, const AttemptPlan& plan);

// The probe's own failure to make the check (a deadline it could not arm, a
// child it could not start or that ended without a word), in words: stage
// probe, UNKNOWN in every format.
void NotChecked(CheckResult* result, const std::string& why);

// The longest driver message shown.
enum { MESSAGE_MAX = 200 };

// A driver message on one line, its trailing blanks dropped, the user
// masked where it stands as a word, cut at MESSAGE_MAX characters (never
// inside a UTF-8 sequence). Nothing is masked for the password: a message
// that holds it is withheld whole before it gets here.
std::string OneLineMessage(const char* text, const std::string& user);

// The same text as it is, its control characters kept, for a format whose
// own escaping shows them (json): trailing blanks dropped, the user masked,
// cut at MESSAGE_MAX characters.
std::string MessageText(const char* text, const std::string& user);

#endif
