#include "stage.h"

#include <cctype>
#include <cstring>

namespace {

// Drivers that report different faults under one SQLSTATE: the wording
// they use, matched case-insensitively anywhere in a record's message. The
// first pattern that any record matches decides.
struct MessagePattern {
    FailedStep step;
    const char* text;
    Stage stage;
    const char* serves;   // which driver says it, and when
};
const MessagePattern kMessagePatterns[] = {
    {FailedStep::Connect, "can't open lib", Stage::Driver, "unixODBC (01000 only): driver library missing or not loadable"},
    {FailedStep::Connect, "password authentication failed", Stage::Login, "psqlODBC (libpq, 08001): wrong password"},
    {FailedStep::Connect, "authentication failed", Stage::Login, "psqlODBC (libpq, 08001): other authentication methods"},
    {FailedStep::Connect, "no pg_hba.conf entry", Stage::Login, "psqlODBC (libpq, 08001): user or address not admitted"},
    {FailedStep::Connect, "role \"", Stage::Login, "psqlODBC (libpq, 08001): user does not exist"},
    {FailedStep::Connect, "timeout expired", Stage::Timeout, "psqlODBC (libpq, 08001): login timeout passed"},
    {FailedStep::Connect, "connection refused", Stage::Network, "psqlODBC (libpq, 08001), MariaDB (HY000, 2002/2003): port closed"},
    {FailedStep::Connect, "could not translate host name", Stage::Network, "psqlODBC (libpq, 08001): host name unknown"},
    {FailedStep::Connect, "unknown server host", Stage::Network, "MariaDB (HY000, 2005): host name unknown"},
    {FailedStep::Connect, "no route to host", Stage::Network, "psqlODBC, MariaDB: host unreachable"},
    {FailedStep::Connect, "network is unreachable", Stage::Network, "psqlODBC, MariaDB: no route"},
    {FailedStep::Connect, "can't connect to", Stage::Network, "MariaDB (HY000, 2002/2003): server not reachable"},
    {FailedStep::Count, "statement timeout", Stage::Timeout, "psqlODBC (57014): the server's statement_timeout"},
    {FailedStep::Count, "no such table", Stage::Query, "SQLite ODBC (HY000, native 1): table missing"},
};

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool Contains(const char* text, const char* pattern)
{
    const size_t length = std::strlen(pattern);
    for (const char* at = text; *at != '\0'; ++at) {
        size_t i = 0;
        while (i < length && at[i] != '\0'
               && std::tolower(static_cast<unsigned char>(at[i])) == static_cast<unsigned char>(pattern[i]))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

bool AnyState(const DiagListRecord& records, bool (*test)(const char*))
{
    for (int32_t i = 0; i < records.count; ++i)
        if (test(records.entries[i].sqlState))
            return true;
    return false;
}

bool IsTimeout(const char* state) { return std::strcmp(state, "HYT00") == 0 || std::strcmp(state, "HYT01") == 0; }
bool IsDriver(const char* state) { return StartsWith(state, "IM"); }
bool IsLogin(const char* state) { return StartsWith(state, "28"); }
bool IsLinkFailure(const char* state) { return std::strcmp(state, "08S01") == 0; }
bool IsRefusedStatement(const char* state) { return StartsWith(state, "42"); }

} // namespace

const char* StageName(Stage stage)
{
    switch (stage) {
    case Stage::None: return "";
    case Stage::Settings: return "settings";
    case Stage::Driver: return "driver";
    case Stage::Network: return "network";
    case Stage::Login: return "login";
    case Stage::Connect: return "connect";
    case Stage::Timeout: return "timeout";
    case Stage::Query: return "query";
    case Stage::Count: return "count";
    case Stage::Probe: return "probe";
    }
    return "";
}

Stage ClassifyFailure(FailedStep step, const DiagListRecord& records)
{
    if (AnyState(records, IsTimeout))
        return Stage::Timeout;
    if (step == FailedStep::Count && AnyState(records, IsRefusedStatement))
        return Stage::Query;
    if (step == FailedStep::Connect && AnyState(records, IsDriver))
        return Stage::Driver;
    if (step == FailedStep::Connect && AnyState(records, IsLogin))
        return Stage::Login;
    if (step == FailedStep::Connect && AnyState(records, IsLinkFailure))
        return Stage::Network;
    for (const MessagePattern& pattern : kMessagePatterns)
        for (int32_t i = 0; i < records.count; ++i)
            if (pattern.step == step && Contains(records.entries[i].messageText, pattern.text))
                return pattern.stage;
    return step == FailedStep::Connect ? Stage::Connect : Stage::Count;
}
