// The stage words from diagnostic records as real drivers give them, and
// the one-line driver message.
#include "check.h"
#include "stage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Record {
    const char* state;
    const char* message;
};

DiagListRecord Records(const std::vector<Record>& records)
{
    DiagListRecord list{};
    for (const Record& r : records) {
        DiagListEntry& e = list.entries[list.count++];
        std::snprintf(e.step, sizeof e.step, "connect");
        std::snprintf(e.sqlState, sizeof e.sqlState, "%s", r.state);
        std::snprintf(e.messageText, sizeof e.messageText, "%s", r.message);
    }
    return list;
}

struct StageCase {
    const char* why;
    FailedStep step;
    std::vector<Record> records;
    Stage stage;
};

const StageCase kStageCases[] = {
    {"psqlODBC: a wrong password is 08001 with libpq's words", FailedStep::Connect,
     {{"08001", "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user \"q\""}},
     Stage::Login},
    {"psqlODBC: a closed port is 08001 as well", FailedStep::Connect,
     {{"08001", "connection to server failed: Connection refused\n\tIs the server running"}}, Stage::Network},
    {"psqlODBC: an unknown host name", FailedStep::Connect,
     {{"08001", "could not translate host name \"nohost\" to address"}}, Stage::Network},
    {"psqlODBC: libpq's login timeout", FailedStep::Connect, {{"08001", "connection failed: timeout expired"}},
     Stage::Timeout},
    // Refused logins that libpq reports under 08001 alone, in its own words.
    {"psqlODBC: no pg_hba.conf line admits the user or address", FailedStep::Connect,
     {{"08001", "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  no pg_hba.conf entry for host "
                "\"127.0.0.1\", user \"q\", database \"qx\", no encryption"}},
     Stage::Login},
    {"psqlODBC: a user that does not exist", FailedStep::Connect,
     {{"08001", "connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  role \"q\" does not exist"}},
     Stage::Login},
    // Addresses that cannot be reached, as libpq and MariaDB word them.
    {"MariaDB: an unknown host name", FailedStep::Connect, {{"HY000", "Unknown server host 'nohost' (-2)"}},
     Stage::Network},
    {"psqlODBC: no route to the host", FailedStep::Connect,
     {{"08001", "connection to server at \"10.1.2.3\", port 5432 failed: No route to host"}}, Stage::Network},
    {"psqlODBC: no route to the network", FailedStep::Connect,
     {{"08001", "connection to server at \"10.1.2.3\", port 5432 failed: Network is unreachable"}}, Stage::Network},
    {"MariaDB: access denied carries 28000", FailedStep::Connect, {{"28000", "Access denied for user 'q'@'h'"}},
     Stage::Login},
    {"MariaDB: a closed port is HY000 with its words", FailedStep::Connect,
     {{"HY000", "Can't connect to server on '127.0.0.1' (111)"}}, Stage::Network},
    {"unixODBC: a driver library it cannot load is only a warning record", FailedStep::Connect,
     {{"01000", "[unixODBC][Driver Manager]Can't open lib '/x.so' : file not found"}}, Stage::Driver},
    {"a lost link is network whatever the words", FailedStep::Connect, {{"08S01", "Lost connection"}}, Stage::Network},
    {"the SQLSTATE decides before the words: 28P01 with a refused-connection text", FailedStep::Connect,
     {{"28P01", "connection refused"}}, Stage::Login},
    {"a later record counts, not only the first", FailedStep::Connect,
     {{"01000", "general warning"}, {"IM003", "Can't open lib"}}, Stage::Driver},
    {"a timeout anywhere wins over the rest", FailedStep::Connect, {{"08001", "x"}, {"HYT00", "Timeout expired"}},
     Stage::Timeout},
    {"HYT01, the connection timeout, whatever the words", FailedStep::Connect, {{"HYT01", "something else"}},
     Stage::Timeout},
    {"psqlODBC: ident and other methods fail in words of their own", FailedStep::Connect,
     {{"08001", "connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  Ident authentication failed for user \"q\""}},
     Stage::Login},
    {"words in any case", FailedStep::Connect, {{"08001", "CONNECTION REFUSED"}}, Stage::Network},
    {"nothing known: connect", FailedStep::Connect, {{"08001", "something else"}}, Stage::Connect},
    {"no record at all: connect", FailedStep::Connect, {}, Stage::Connect},
    {"42501 in the count: no permission", FailedStep::Count, {{"42501", "permission denied"}}, Stage::Query},
    {"42S02 in the count: table missing", FailedStep::Count, {{"42S02", "no such table"}}, Stage::Query},
    {"SQLite: a missing table is HY000 with its words", FailedStep::Count,
     {{"HY000", "no such table: QXSYSTEM.QXS112MND (1)"}}, Stage::Query},
    {"psqlODBC: the server's statement_timeout cancels the count", FailedStep::Count,
     {{"57014", "ERROR: canceling statement due to statement timeout"}}, Stage::Timeout},
    {"a query timeout", FailedStep::Count, {{"HYT00", "query timeout"}}, Stage::Timeout},
    {"connect words do not count in the count", FailedStep::Count, {{"08001", "connection refused"}}, Stage::Count},
    {"28 in the count is not a login", FailedStep::Count, {{"28000", "x"}}, Stage::Count},
    {"IM in the count is not the driver stage", FailedStep::Count, {{"IM001", "x"}}, Stage::Count},
    {"08S01 in the count is the count", FailedStep::Count, {{"08S01", "Lost connection"}}, Stage::Count},
    {"count words do not count in the connect", FailedStep::Connect, {{"HY000", "no such table"}}, Stage::Connect},
};

} // namespace

TEST(ProbeStage, FromAllDiagnosticRecords)
{
    for (const StageCase& c : kStageCases) {
        SCOPED_TRACE(c.why);
        EXPECT_STREQ(StageName(ClassifyFailure(c.step, Records(c.records))), StageName(c.stage));
    }
}

TEST(ProbeStage, NamesAreTheDocumentedWords)
{
    const std::vector<std::pair<Stage, std::string>> names = {
        {Stage::None, ""},        {Stage::Settings, "settings"}, {Stage::Driver, "driver"},
        {Stage::Network, "network"}, {Stage::Login, "login"},    {Stage::Connect, "connect"},
        {Stage::Timeout, "timeout"}, {Stage::Query, "query"},    {Stage::Count, "count"},
        {Stage::Probe, "probe"}};
    for (const auto& n : names)
        EXPECT_EQ(StageName(n.first), n.second);
}

TEST(ProbeMessage, OneLineWithoutSecretsCutAtTwoHundredCharacters)
{
    struct {
        const char* why;
        std::string text;
        std::string expected;
    } cases[] = {
        {"line ends spelled out, the trailing ones dropped", "a\nb\n\n", "a\\nb"},
        {"the user masked in the driver's quotes", "for user \"qx\"", "for user \"**\""},
        {"a short user does not mask letters of other words", "qxs table, user qx", "qxs table, user **"},
        {"punctuation bounds the user's word", "(qx), 'qx'.", "(**), '**'."},
        {"an underscore belongs to the word: another user", "role qx_admin, _qx", "role qx_admin, _qx"},
        {"trailing blanks dropped", "text  \t", "text"},
        {"201 characters cut to 200", std::string(201, 'x'), std::string(200, 'x')},
        {"UTF-8 counted by characters, never cut inside one", std::string(199, 'x') + "\xC3\xA4\xC3\xA4",
         std::string(199, 'x') + "\xC3\xA4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(OneLineMessage(c.text.c_str(), "qx"), c.expected);
    }
}
