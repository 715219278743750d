// pingbase-settings: its commands, each in a file of its own, called by
// main once the command line is parsed.
#ifndef PINGBASE_SETTINGS_TOOL_COMMANDS_H
#define PINGBASE_SETTINGS_TOOL_COMMANDS_H

#include "database.h"

#include <cstddef>
#include <string>

// Exit statuses of the command.
enum {
    EXIT_OK = 0,
    EXIT_FINDINGS = 1,   // explain: warnings, or the check would not end with 100; decrypt: a line
                         // that is not a stored value
    EXIT_USAGE = 2       // bad usage or refused input; the reason is on standard error
};

const size_t kMaxPlain = 96;        // what a 200-character value field holds in whole blocks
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

// explain --connect: the check as pingbase makes it, step by step. The
// driver's messages are withheld when the data source or user is the
// password. EXIT_USAGE for a bad timeout setting.
int ExplainConnect(const char* path, bool withholdMessages);

#endif
