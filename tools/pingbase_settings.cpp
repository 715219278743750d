// pingbase-settings: writes, encrypts, decrypts and explains the settings
// files that pingbase reads, through the same reader, cipher and connect.
#include "crypto.h"
#include "database.h"
#include "driver.h"
#include "settings.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Exit statuses of the command.
enum {
    EXIT_OK = 0,
    EXIT_FINDINGS = 1,   // explain: warnings, or the check would not end with 100
    EXIT_USAGE = 2       // bad usage or refused input; the reason is on standard error
};

const size_t kMaxPlain = 96;     // what a 200-character value field holds in whole blocks
const size_t kMaxConnectText = 23;
const char* const kWanted[] = {"SQLSERVER", "NET8", "LOGIN", "PASS"};

const char kUsage[] =
    "usage: pingbase-settings COMMAND [OPTIONS]\n"
    "\n"
    "  encrypt     plain texts on standard input, one a line -> stored values\n"
    "  decrypt     stored values on standard input, one a line -> plain texts\n"
    "  write --dsn NAME --login USER [--section TEXT] [--client N]\n"
    "              password on standard input -> a settings file on standard output\n"
    "  explain FILE [--connect]\n"
    "              what pingbase will do with FILE; --connect also tries the connection\n"
    "\n"
    "The key is PINGBASE_KEY when set and not empty, else the built-in default.\n"
    "Secrets are read from standard input only, without echo on a terminal.\n";

int UsageError(const char* message)
{
    std::fprintf(stderr, "pingbase-settings: %s\n%s", message, kUsage);
    return EXIT_USAGE;
}

bool IsHelp(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// Reading secrets: no echo when standard input is a terminal.
struct EchoGuard {
#if defined(_WIN32)
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    bool active = false;
    EchoGuard()
    {
        if (_isatty(_fileno(stdin)) && GetConsoleMode(input, &saved)) {
            SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
            active = true;
        }
    }
    ~EchoGuard()
    {
        if (active)
            SetConsoleMode(input, saved);
    }
#else
    termios saved{};
    bool active = false;
    EchoGuard()
    {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            active = true;
        }
    }
    ~EchoGuard()
    {
        if (active) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            std::fputc('\n', stderr);
        }
    }
#endif
};

bool StdinIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

void Wipe(std::string* text)
{
    if (!text->empty())
        SecureWipe(&(*text)[0], text->size());
    text->clear();
}

// One line of standard input without its line end; false at the end. The
// lines are secrets, so the string never grows on its own: a buffer it
// outgrew would be freed still holding the start of the line.
bool ReadLine(std::string* line)
{
    Wipe(line);
    if (line->capacity() < 256)
        line->reserve(256);   // still empty: nothing is left behind
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line->size() == line->capacity()) {
            std::string bigger;
            bigger.reserve(2 * line->capacity());
            bigger.assign(*line);
            Wipe(line);
            line->swap(bigger);
        }
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any;
}

std::string StoredValue(const std::string& plain)
{
    std::vector<char> hex(16 * ((plain.size() + 7) / 8) + 1);
    EncryptHexValue(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), hex.data(), GetKeyText());
    return hex.data();
}

int Encrypt()
{
    int status = EXIT_OK;
    std::string line;
    EchoGuard guard;
    for (long number = 1; ReadLine(&line); ++number) {
        if (line.size() > kMaxPlain) {
            std::fprintf(stderr, "pingbase-settings: line %ld: %zu characters; a stored value holds at most %zu\n",
                         number, line.size(), kMaxPlain);
            status = EXIT_USAGE;
        } else {
            std::printf("%s\n", StoredValue(line).c_str());
        }
        Wipe(&line);
    }
    return status;
}

int Decrypt()
{
    std::string line;
    while (ReadLine(&line)) {
        std::vector<unsigned char> plain(DecryptedBufferSize(line.size()));
        DecryptHexValue(line.c_str(), plain.data(), GetKeyText());
        std::printf("%s\n", reinterpret_cast<const char*>(plain.data()));
        SecureWipe(plain.data(), plain.size());
    }
    return EXIT_OK;
}

bool HasLineBreakOrSeparator(const std::string& text)
{
    return text.find_first_of(";\r\n\x1A") != std::string::npos;
}

int Write(int argc, char** argv)
{
    std::string dsn, login, section = "DB", clientText = "1";
    bool haveDsn = false, haveLogin = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (IsHelp(argv[i])) {
            std::printf("usage: pingbase-settings write --dsn NAME --login USER [--section TEXT] [--client N]\n"
                        "Reads the password from standard input and writes a settings file with the\n"
                        "entries SQLSERVER, LOGIN and PASS to standard output.\n");
            return EXIT_OK;
        }
        if (i + 1 >= argc)
            return UsageError(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--dsn") { dsn = value; haveDsn = true; }
        else if (arg == "--login") { login = value; haveLogin = true; }
        else if (arg == "--section") section = value;
        else if (arg == "--client") clientText = value;
        else return UsageError(("unknown option " + arg).c_str());
    }
    if (!haveDsn || !haveLogin)
        return UsageError("write needs --dsn and --login");
    if (dsn.empty())
        return UsageError("the data source name is empty");
    if (dsn.size() > kMaxConnectText || login.size() > kMaxConnectText)
        return UsageError("pingbase refuses a data source name or user over 23 characters");
    if (section.empty() || HasLineBreakOrSeparator(section) || section.size() > 150)
        return UsageError("the section must be 1 to 150 characters without \";\" or a line end "
                          "(an empty section answers every lookup)");
    char* end = nullptr;
    errno = 0;
    const long long client = std::strtoll(clientText.c_str(), &end, 10);
    if (clientText.empty() || *end != '\0' || errno != 0 || client < INT32_MIN || client > INT32_MAX)
        return UsageError("--client takes a whole number");
    if (client == 0)
        return UsageError("client 0 answers every lookup; choose another client number");

    if (StdinIsTerminal())
        std::fprintf(stderr, "Password: ");
    std::string password;
    {
        EchoGuard guard;
        ReadLine(&password);
    }
    if (password.size() > kMaxConnectText) {
        Wipe(&password);
        return UsageError("pingbase refuses a password over 23 characters");
    }
    const char* keys[3] = {"SQLSERVER", "LOGIN", "PASS"};
    const std::string* values[3] = {&dsn, &login, &password};
    for (int i = 0; i < 3; ++i)
        std::printf("[%s];%s;\n%lld;%s;%s\n", keys[i], section.c_str(), client, keys[i], StoredValue(*values[i]).c_str());
    Wipe(&password);
    return EXIT_OK;
}

// ---- explain ----------------------------------------------------------

struct PairInfo {
    int32_t headingLine;
    int32_t recordLine;
    IniEntryRecord entry;
    IniFieldCuts cuts;
    bool headingSplit;
    bool recordSplit;
};

struct FileFacts {
    std::vector<PairInfo> pairs;
    int32_t lines = 0;
    int32_t unpairedLine = 0;
    bool missingLineEnd = false;
    int32_t missingLineEndAt = 0;
    int32_t substituteLine = 0;
    long bytesAfterSubstitute = 0;
};

bool EndsWithLineFeed(const char* text)
{
    const size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == '\n';
}

// A read without a line feed either filled its buffer (the line is split)
// or ended the file (the last line lacks its line end). Returns the first.
bool NoteLineEnd(const char* line, size_t length, size_t size, int32_t lineNumber, FileFacts* facts)
{
    if (line[length - 1] == '\n')
        return false;
    if (length == size - 1)
        return true;
    facts->missingLineEnd = true;
    facts->missingLineEndAt = lineNumber;
    return false;
}

FileFacts ScanFile(FILE* file)
{
    FileFacts facts;
    static IniLineReader reader;
    IniLineReaderStart(&reader, file);
    char heading[INI_HEADING_SIZE];
    char record[INI_RECORD_SIZE];
    for (;;) {
        PairInfo pair{};
        pair.headingLine = reader.lineNumber;
        const size_t headingLength = IniLineReaderRead(&reader, heading, sizeof heading);
        if (headingLength == 0)
            break;
        pair.headingSplit = NoteLineEnd(heading, headingLength, sizeof heading, pair.headingLine, &facts);
        pair.recordLine = reader.lineNumber;
        const size_t recordLength = IniLineReaderRead(&reader, record, sizeof record);
        if (recordLength == 0) {
            facts.unpairedLine = pair.headingLine;
            break;
        }
        pair.recordSplit = NoteLineEnd(record, recordLength, sizeof record, pair.recordLine, &facts);
        ParseIniPair(heading, record, &pair.entry, &pair.cuts);
        facts.pairs.push_back(pair);
    }
    facts.lines = reader.lineNumber - (EndsWithLineFeed(heading) || facts.missingLineEnd ? 1 : 0);
    facts.substituteLine = reader.substituteLine;
    if (facts.substituteLine != 0) {
        facts.bytesAfterSubstitute = static_cast<long>(reader.length - reader.position);
        char rest[4096];
        size_t got;
        while ((got = std::fread(rest, 1, sizeof rest, file)) > 0)
            facts.bytesAfterSubstitute += static_cast<long>(got);
    }
    return facts;
}

std::string Normalized(const char* key)
{
    std::string out;
    for (const char* p = key; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            continue;
        out.push_back(static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p));
    }
    return out;
}

std::string Printable(const char* text)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\n') out += "\\n";
        else if (*p == '\r') out += "\\r";
        else if (*p < 0x20 || *p == 0x7F) { char hex[8]; std::snprintf(hex, sizeof hex, "\\x%02X", *p); out += hex; }
        else out.push_back(static_cast<char>(*p));
    }
    return out;
}

int Warn(int32_t line, const std::string& text)
{
    if (line > 0)
        std::printf("  line %d: %s\n", static_cast<int>(line), text.c_str());
    else
        std::printf("  %s\n", text.c_str());
    return 1;
}

int PrintWarnings(const char* path, const FileFacts& facts)
{
    int count = 0;
    for (size_t i = 0; i < facts.pairs.size(); ++i) {
        const PairInfo& p = facts.pairs[i];
        const size_t after = facts.pairs.size() - 1 - i;
        if (p.entry.section[0] == '\0' || p.entry.client == 0) {
            std::string why = p.entry.section[0] == '\0' ? "its heading line has no section between two \";\"" : "";
            if (p.entry.client == 0)
                why += std::string(why.empty() ? "" : " and ") + "its client number reads as 0";
            count += Warn(p.headingLine, "entry \"" + Printable(p.entry.key) + "\" answers every lookup (" + why
                                             + "); it shadows the " + std::to_string(after) + " entries after it");
        }
        for (const char* wanted : kWanted) {
            if (std::strcmp(p.entry.key, wanted) != 0 && Normalized(p.entry.key) == wanted)
                count += Warn(p.recordLine, "key \"" + Printable(p.entry.key) + "\" differs from " + wanted
                                                + " only in case or blanks, so it never matches it");
        }
        const size_t valueLength = std::strlen(p.entry.value);
        const bool value = !p.recordSplit && FindNthChar(p.entry.value, '\n', 1) < 0;
        if (value && valueLength % 16 != 0)
            count += Warn(p.recordLine, "value of \"" + Printable(p.entry.key) + "\" has " + std::to_string(valueLength)
                                            + " digits, not whole blocks of 16; the last " + std::to_string(valueLength % 16)
                                            + " are ignored");
        if (value && std::strspn(p.entry.value, "0123456789ABCDEF") != valueLength)
            count += Warn(p.recordLine, "value of \"" + Printable(p.entry.key)
                                            + "\" holds characters other than 0-9 and A-F (lower-case digits read as other bytes)");
        if (p.headingSplit)
            count += Warn(p.headingLine, "heading line longer than 199 characters: its rest is read as the next line");
        if (p.recordSplit)
            count += Warn(p.recordLine, "record line longer than 399 characters: it has no value, and its rest is read as the next line");
        if (p.cuts.client)
            count += Warn(p.recordLine, "client number cut at 11 characters");
        if (p.cuts.key)
            count += Warn(p.recordLine, "key cut at 200 characters");
        if (p.cuts.value)
            count += Warn(p.recordLine, "value cut at 200 characters");
    }
    if (facts.missingLineEnd)
        count += Warn(facts.missingLineEndAt, "the last line has no line end, so its value reads as empty");
    if (facts.substituteLine != 0)
        count += Warn(facts.substituteLine, "a 0x1A byte ends the file here; the " + std::to_string(facts.bytesAfterSubstitute)
                                                + " bytes after it are never read");
    if (facts.unpairedLine != 0)
        count += Warn(facts.unpairedLine, "odd number of lines: this last line has no partner and is never read");
#if !defined(_WIN32)
    struct stat info;
    if (stat(path, &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        count += Warn(0, std::string("the file can be read by others than its owner (mode ") + mode + "); chmod 600 it");
    }
#else
    (void)path;
#endif
    return count;
}

struct Lookup {
    bool consulted;
    IniLookupTraceRecord trace;
    std::string key;     // the key of the entry that answered
    std::string plain;
};

Lookup DoLookup(const char* key, const char* path)
{
    Lookup l{};
    l.consulted = true;
    GetIniEntry("", key, 0, path);
    l.trace = IniLookupTrace;
    l.key = IniEntry.key;
    l.plain = IniEntry.value;
    SecureWipe(&IniEntry, sizeof IniEntry);
    return l;
}

void PrintLookup(const char* key, const Lookup& l, const char* shownAs)
{
    if (!l.consulted) {
        std::printf("  %-9s  not consulted: SQLSERVER gave a value\n", key);
        return;
    }
    if (!l.trace.found) {
        std::printf("  %-9s  no entry answers -> empty\n", key);
        return;
    }
    std::string why;
    if (l.trace.byKey) why = "its key";
    if (l.trace.bySection) why += std::string(why.empty() ? "" : ", ") + "its empty section";
    if (l.trace.byClient) why += std::string(why.empty() ? "" : ", ") + "its client 0";
    std::string value;
    if (std::strcmp(shownAs, "password") == 0)
        value = std::string(l.plain.size(), '*') + " (" + std::to_string(l.plain.size()) + " characters)";
    else
        value = "\"" + Printable(l.plain.c_str()) + "\"";
    std::printf("  %-9s  lines %d-%d, key \"%s\", taken for %s -> %s %s\n", key, static_cast<int>(l.trace.headingLine),
                static_cast<int>(l.trace.recordLine), Printable(l.key.c_str()).c_str(), why.c_str(), shownAs, value.c_str());
}

const char* ClassOf(const char* state)
{
    struct { const char* state; const char* name; } classes[] = {
        {"IM002", "data source not found"}, {"IM003", "driver not loadable"}, {"IM014", "driver not loadable"},
        {"08001", "network or timeout"}, {"08S01", "network or timeout"}, {"HYT00", "network or timeout"},
        {"HYT01", "network or timeout"}, {"28000", "authentication"}, {"28P01", "authentication"},
        {"42S02", "table missing"}, {"42P01", "table missing"}, {"42501", "no permission"}, {"42000", "no permission"},
    };
    for (const auto& c : classes)
        if (std::strcmp(state, c.state) == 0)
            return c.name;
    return "other";
}

// Never show the password, even if a driver echoes it in a message.
std::string Masked(std::string text, const std::string& secret)
{
    if (secret.empty())
        return text;
    for (size_t at; (at = text.find(secret)) != std::string::npos;)
        text.replace(at, secret.size(), std::string(secret.size(), '*'));
    return text;
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void PrintDiagnostics(const std::string& password)
{
    for (int32_t i = 0; i < DiagList.count; ++i) {
        const DiagListEntry& d = DiagList.entries[i];
        std::string message = d.messageText;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
        std::printf("    [%s] SQLSTATE %s, native %d, class %s: %s\n", d.step, d.sqlState, static_cast<int>(d.nativeError),
                    ClassOf(d.sqlState), Masked(Printable(message.c_str()), password).c_str());
    }
    SetDiagnosticsCollection(1);
}

int Connect(const char* path)
{
    std::printf("Connection (as pingbase makes it):\n");
    if (!ReadTimeoutSettings())
        return EXIT_USAGE;
    ReadConnectSettings(path);
    // Kept only to mask it in driver messages; wiped before returning.
    std::string password = ConnectSettings.password;
    SetDiagnosticsCollection(1);

    auto started = std::chrono::steady_clock::now();
    int32_t status = SQLOpenConnection(ConnectSettings.login, ConnectSettings.password, ConnectSettings.dataSource);
    SecureWipe(&ConnectSettings, sizeof ConnectSettings);
    SecureWipe(&IniEntry, sizeof IniEntry);
    std::printf("  connect    %s  %.1f ms\n", status == 0 ? "ok    " : "failed", Milliseconds(started));
    int exitStatus = EXIT_CHECK_OK;
    if (status != 0) {
        PrintDiagnostics(password);
        SQLReleaseHandles();
        exitStatus = EXIT_CONNECT_FAILED;
    } else {
        ConnectionInfoRecord info;
        SQLDescribeConnection(&info);
        std::printf("  driver     %s %s\n", info.driverName, info.driverVersion);
        std::printf("  database   %s %s\n", info.dbmsName, info.dbmsVersion);
        int32_t count = 0;
        started = std::chrono::steady_clock::now();
        std::fflush(stdout);
        status = SQLCountQxs112Mnd(&count);
        if (status == 0) {
            std::printf("  count      ok      %.1f ms: %d clients\n", Milliseconds(started), static_cast<int>(count));
            started = std::chrono::steady_clock::now();
            SQLCloseConnection();
            std::printf("  close      ok      %.1f ms\n", Milliseconds(started));
        } else {
            std::printf("  count      failed  %.1f ms: status %d\n", Milliseconds(started), static_cast<int>(status));
            PrintDiagnostics(password);
            SQLReleaseHandles();
            exitStatus = CountFailureExitStatus(status);
        }
    }
    Wipe(&password);
    std::printf("  pingbase will end with exit status %d\n", exitStatus);
    return exitStatus == EXIT_CHECK_OK ? EXIT_OK : EXIT_FINDINGS;
}

int Explain(int argc, char** argv)
{
    const char* path = nullptr;
    bool connect = false;
    for (int i = 0; i < argc; ++i) {
        if (IsHelp(argv[i])) {
            std::printf("usage: pingbase-settings explain FILE [--connect]\n"
                        "Shows which entry answers each lookup of pingbase and why, warns about what\n"
                        "pingbase will misread, and with --connect tries the connection.\n"
                        "Exit status: 0 nothing to report, 1 warnings or a failing check, 2 usage.\n");
            return EXIT_OK;
        }
        if (std::strcmp(argv[i], "--connect") == 0)
            connect = true;
        else if (path == nullptr)
            path = argv[i];
        else
            return UsageError("explain takes one file");
    }
    if (path == nullptr)
        return UsageError("explain needs a settings file");
    FILE* file = OpenSettingsFile(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "pingbase-settings: cannot read %s: %s\n", path,
                     errno != 0 ? std::strerror(errno) : "not a file");
        return EXIT_USAGE;
    }
    const FileFacts facts = ScanFile(file);
    std::fclose(file);

    std::printf("Settings file %s: %d lines, %zu entries\n", path, static_cast<int>(facts.lines), facts.pairs.size());
    std::printf("Lookups (empty section, client 0, as pingbase asks):\n");
    Lookup server = DoLookup("SQLSERVER", path);
    Lookup net8{};
    if (server.plain.empty())
        net8 = DoLookup("NET8", path);
    Lookup login = DoLookup("LOGIN", path);
    Lookup pass = DoLookup("PASS", path);
    PrintLookup("SQLSERVER", server, "data source");
    PrintLookup("NET8", net8, "data source");
    PrintLookup("LOGIN", login, "user");
    PrintLookup("PASS", pass, "password");

    std::printf("Warnings:\n");
    int warnings = PrintWarnings(path, facts);
    const Lookup* used[3] = {server.plain.empty() ? &net8 : &server, &login, &pass};
    const char* names[3] = {"data source name", "user", "password"};
    for (int i = 0; i < 3; ++i) {
        if (used[i]->plain.size() > kMaxConnectText)
            warnings += Warn(used[i]->trace.recordLine, std::string("the ") + names[i] + " has "
                                                            + std::to_string(used[i]->plain.size())
                                                            + " characters; pingbase refuses more than 23 (Connect Error: -1)");
    }
    if (used[0]->plain.empty())
        warnings += Warn(0, "no data source name: the connect will fail");
    if (warnings == 0)
        std::printf("  none\n");
    for (Lookup* l : {&server, &net8, &login, &pass}) {
        Wipe(&l->plain);
    }

    int result = warnings == 0 ? EXIT_OK : EXIT_FINDINGS;
    if (connect && Connect(path) != EXIT_OK)
        result = EXIT_FINDINGS;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("a command is needed");
    const std::string command = argv[1];
    if (IsHelp(argv[1])) {
        std::printf("%s", kUsage);
        return EXIT_OK;
    }
    if (command == "encrypt" || command == "decrypt") {
        if (argc > 2 && IsHelp(argv[2])) {
            std::printf("usage: pingbase-settings %s < lines\n", command.c_str());
            return EXIT_OK;
        }
        if (argc > 2)
            return UsageError((command + " takes no arguments; the texts come from standard input").c_str());
        return command == "encrypt" ? Encrypt() : Decrypt();
    }
    if (command == "write")
        return Write(argc - 2, argv + 2);
    if (command == "explain")
        return Explain(argc - 2, argv + 2);
    return UsageError(("unknown command " + command).c_str());
}
