#include "scripted_postgres.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

const int32_t kProtocol3 = 196608;
const int32_t kSslRequest = 80877103;
const int32_t kGssRequest = 80877104;
const uint32_t kInt8 = 20;
const uint32_t kText = 25;
const uint32_t kOid = 26;

// Waits for input at most a few seconds, so that a stuck client never
// holds the test; false at the end of the conversation.
bool ReadExactly(int fd, void* data, size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            return false;
        const ssize_t n = read(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void Send(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

int32_t Int32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<int32_t>(value);
}

std::string Be32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string Be16(uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Message(char type, const std::string& body)
{
    return std::string(1, type) + Be32(static_cast<uint32_t>(body.size() + 4)) + body;
}

std::string Z(const std::string& text)
{
    return text + '\0';
}

std::string Error(const char* severity, const std::string& state, const std::string& text)
{
    return Message('E', "S" + Z(severity) + "V" + Z(severity) + "C" + Z(state) + "M" + Z(text) + '\0');
}

struct Column {
    const char* name;
    uint32_t type;
};

std::string RowDescription(const std::vector<Column>& columns)
{
    std::string body = Be16(static_cast<uint16_t>(columns.size()));
    for (const Column& c : columns)
        body += Z(c.name) + Be32(0) + Be16(0) + Be32(c.type) + Be16(c.type == kInt8 ? 8 : 0xFFFF) + Be32(0xFFFFFFFF)
                + Be16(0);
    return Message('T', body);
}

std::string DataRow(const std::string& value, bool null)
{
    return Message('D', Be16(1) + (null ? Be32(0xFFFFFFFF) : Be32(static_cast<uint32_t>(value.size())) + value));
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n;");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n;") - first + 1);
}

// What the server says to one statement: its columns, then its rows and
// end, or an error.
struct Answer {
    std::string error;                 // a whole ErrorResponse, or empty
    std::vector<Column> columns;       // none: a command without rows
    std::string rows;                  // DataRow messages
    std::string tag;
};

Answer AnswerTo(const std::string& statement, const PostgresScript& script)
{
    const std::string q = Lower(Trimmed(statement));
    Answer a;
    if (q.find("qxs112mnd") != std::string::npos) {
        if (!script.countState.empty()) {
            a.error = Error("ERROR", script.countState, script.countMessage);
            return a;
        }
        a.columns = {{"count", kInt8}};
        a.rows = DataRow(script.countValue, script.countNull);
        a.tag = "SELECT 1";
    } else if (q.rfind("select oid, typbasetype from pg_type", 0) == 0) {
        a.columns = {{"oid", kOid}, {"typbasetype", kOid}};
        a.tag = "SELECT 0";
    } else if (q.rfind("show ", 0) == 0) {
        const std::string name = q.substr(5);
        a.columns = {{name == "max_identifier_length" ? "max_identifier_length" : "setting", kText}};
        a.rows = DataRow(name == "max_identifier_length" ? "63" : name == "transaction_isolation" ? "read committed" : "on",
                         false);
        a.tag = "SHOW";
    } else if (q.rfind("select", 0) == 0) {
        a.columns = {{"?column?", kText}};
        a.tag = "SELECT 0";
    } else {
        std::string word = q.substr(0, q.find(' '));
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        a.tag = word;
    }
    return a;
}

std::string Description(const Answer& a)
{
    return a.columns.empty() ? Message('n', "") : RowDescription(a.columns);
}

std::string Completion(const Answer& a)
{
    return a.rows + Message('C', Z(a.tag));
}

std::vector<std::string> Statements(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find(';', start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    out.erase(std::remove_if(out.begin(), out.end(), [](const std::string& s) { return Trimmed(s).empty(); }),
              out.end());
    return out;
}

std::string CString(const std::string& body, size_t* at)
{
    const size_t end = body.find('\0', *at);
    const std::string text = body.substr(*at, end - *at);
    *at = end == std::string::npos ? body.size() : end + 1;
    return text;
}

} // namespace

ScriptedPostgres::ScriptedPostgres(const PostgresScript& script) : script_(script)
{
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0)
        return;
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedPostgres::~ScriptedPostgres()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        close(fd_);
}

std::string ScriptedPostgres::OdbcSection(const std::string& dataSource) const
{
    return "[" + dataSource + "]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\nServername=127.0.0.1\nPort="
           + std::to_string(port_) + "\nDatabase=qxdb\nSSLmode=disable\n";
}

void ScriptedPostgres::Serve()
{
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0)
            continue;
        Converse(client);
        close(client);
    }
}

void ScriptedPostgres::Converse(int fd)
{
    // The startup packet, after any requests for encryption (refused).
    std::string body;
    for (;;) {
        char head[4];
        if (!ReadExactly(fd, head, 4))
            return;
        const int32_t length = Int32(std::string(head, 4), 0);
        if (length < 8 || length > 10000)
            return;
        body.assign(static_cast<size_t>(length - 4), '\0');
        if (!ReadExactly(fd, &body[0], body.size()))
            return;
        const int32_t code = Int32(body, 0);
        if (code == kSslRequest || code == kGssRequest) {
            Send(fd, "N");
            continue;
        }
        if (code != kProtocol3)
            return;
        break;
    }
    Send(fd, Message('R', Be32(3)));   // the password in clear text, please

    std::map<std::string, std::string> prepared;   // statement name -> text
    std::map<std::string, std::string> portals;    // portal name -> text
    bool failed = false;                           // skip to Sync after an error
    for (bool loggedIn = false;;) {
        char type;
        char head[4];
        if (!ReadExactly(fd, &type, 1) || !ReadExactly(fd, head, 4))
            return;
        const int32_t length = Int32(std::string(head, 4), 0);
        if (length < 4 || length > 1000000)
            return;
        body.assign(static_cast<size_t>(length - 4), '\0');
        if (!body.empty() && !ReadExactly(fd, &body[0], body.size()))
            return;
        size_t at = 0;
        if (!loggedIn) {
            if (type != 'p')
                return;
            if (!script_.loginState.empty()) {
                // The password message's body: the text and its terminator.
                const std::string sent = body.substr(0, body.find('\0'));
                Send(fd, Error("FATAL", script_.loginState,
                               script_.loginMessage + (script_.loginQuotesPassword ? sent : "")));
                return;
            }
            std::string hello = Message('R', Be32(0));
            for (const auto& [name, value] :
                 {std::pair<const char*, const char*>{"server_version", "15.0"}, {"server_encoding", "UTF8"},
                  {"client_encoding", "UTF8"}, {"DateStyle", "ISO, MDY"}, {"integer_datetimes", "on"},
                  {"standard_conforming_strings", "on"}})
                hello += Message('S', Z(name) + Z(value));
            hello += Message('K', Be32(1) + Be32(2)) + Message('Z', "I");
            Send(fd, hello);
            loggedIn = true;
            continue;
        }
        switch (type) {
        case 'Q': {
            std::string reply;
            for (const std::string& statement : Statements(CString(body, &at))) {
                const Answer a = AnswerTo(statement, script_);
                if (!a.error.empty()) {
                    reply += a.error;
                    break;
                }
                reply += (a.columns.empty() ? "" : Description(a)) + Completion(a);
            }
            Send(fd, reply + Message('Z', "I"));
            break;
        }
        case 'P': {
            const std::string name = CString(body, &at);
            const std::string text = CString(body, &at);
            if (failed)
                break;
            const Answer a = AnswerTo(text, script_);
            if (!a.error.empty()) {
                Send(fd, a.error);
                failed = true;
                break;
            }
            prepared[name] = text;
            Send(fd, Message('1', ""));
            break;
        }
        case 'B': {
            const std::string portal = CString(body, &at);
            const std::string name = CString(body, &at);
            if (failed)
                break;
            portals[portal] = prepared[name];
            Send(fd, Message('2', ""));
            break;
        }
        case 'D': {
            const char what = body.empty() ? 'S' : body[0];
            at = 1;
            const std::string name = CString(body, &at);
            if (failed)
                break;
            const Answer a = AnswerTo(what == 'S' ? prepared[name] : portals[name], script_);
            Send(fd, (what == 'S' ? Message('t', Be16(0)) : std::string()) + Description(a));
            break;
        }
        case 'E': {
            const std::string portal = CString(body, &at);
            if (failed)
                break;
            const Answer a = AnswerTo(portals[portal], script_);
            Send(fd, a.error.empty() ? Completion(a) : a.error);
            failed = !a.error.empty();
            break;
        }
        case 'C':
            if (!failed)
                Send(fd, Message('3', ""));
            break;
        case 'S':
            failed = false;
            Send(fd, Message('Z', "I"));
            break;
        case 'H':
            break;
        case 'X':
            return;
        default:
            Send(fd, Error("ERROR", "0A000", "not scripted"));
            break;
        }
    }
}
