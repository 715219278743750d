// pingbase-settings: its commands, each in a file of its own, called by
// main once the command line is parsed.
#ifndef PINGBASE_SETTINGS_TOOL_COMMANDS_H
#define PINGBASE_SETTINGS_TOOL_COMMANDS_H

#include "database.h"
#include "sequence.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// Exit statuses of the command.
enum {
    EXIT_OK = 0,
    EXIT_FINDINGS = 1,   // explain: warnings, or the check would not end with 100; decrypt: a line
                         // that is not a stored value
    EXIT_USAGE = 2       // bad usage or refused input; the reason is on standard error
};

// data-sources NAME: found among the data sources this build's check can
// use, or not; either form: the configuration could not be read (the
// reason is on standard error).
enum {
    EXIT_DATA_SOURCE_FOUND = EXIT_OK,
    EXIT_DATA_SOURCE_NOT_FOUND = 1,
    EXIT_DATA_SOURCES_UNREADABLE = 3
};

const size_t kMaxConnectText = DB_TEXT_SIZE - 1;  // pingbase refuses longer data source names, users, passwords

// The reason for EXIT_USAGE, on standard error.
int UsageError(const std::string& message);

// The stored form of a plain text under the key setting.
std::string StoredValue(const std::string& plain);

int RunEncrypt();
int RunDecrypt();

struct WriteOptions {
    std::string dsn;
    std::string login;
    std::string section = "DB";
    std::string client = "1";
    std::string output;   // empty: standard output
    bool force = false;   // replace an existing output file
};
int RunWrite(const WriteOptions& options);

struct ExplainOptions {
    std::string path;
    bool connect = false;
};
int RunExplain(const ExplainOptions& options);

struct DataSourcesOptions {
    std::string name;
    bool named = false;   // a name was given, even an empty one
};
int RunDataSources(const DataSourcesOptions& options);

// explain --connect: the steps of pingbase's check from the connect on,
// printed as they run. The driver's messages are withheld when the data
// source or user is the password.
class ConnectExplainer {
public:
    explicit ConnectExplainer(bool withholdMessages) : withholdMessages_(withholdMessages) {}
    ~ConnectExplainer();
    ConnectExplainer(const ConnectExplainer&) = delete;
    ConnectExplainer& operator=(const ConnectExplainer&) = delete;

    // The hooks of the sequence for the connect, the count and the close;
    // false from Before(Connect) for a bad timeout setting.
    bool Before(CheckStep step);
    void After(CheckStep step, const CheckOutcome& outcome);
    // The last line; explain's status (EXIT_USAGE for a bad timeout setting).
    int Finish(const CheckOutcome& outcome);

private:
    bool withholdMessages_;
    bool badTimeout_ = false;
    std::string dataSource_;   // for where the name was looked for; never a copy of the password
    std::string password_;     // only to recognise a message that quotes it; wiped
    std::vector<std::string> shownValues_;   // the user and the data source, which the report shows anyway
    std::chrono::steady_clock::time_point started_;
};

#endif
