// explain: which entry answers each of pingbase's lookups and why, and
// what pingbase will misread in the file.
#include "commands.h"

#include "crypto.h"
#include "printable.h"
#include "secret_input.h"
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const kWanted[] = {"SQLSERVER", "NET8", "LOGIN", "PASS"};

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

// An entry that answers PASS holds the password; whatever other lookup it
// answers gets the password too, so its value is never shown.
bool AnsweredByPassEntry(const Lookup& l, const Lookup& pass)
{
    return l.consulted && l.trace.found && pass.trace.found && l.trace.headingLine == pass.trace.headingLine;
}

void PrintLookup(const char* key, const Lookup& l, const char* shownAs, const Lookup& pass)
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
    // The password only by its length, never by any part of its text.
    std::string value;
    if (&l == &pass)
        value = std::string(" ") + std::string(l.plain.size(), '*') + " (" + std::to_string(l.plain.size()) + " characters)";
    else if (AnsweredByPassEntry(l, pass))
        value = ": the PASS entry's value, not shown";
    else
        value = " \"" + Printable(l.plain.c_str()) + "\"";
    std::printf("  %-9s  lines %d-%d, key \"%s\", taken for %s -> %s%s\n", key, static_cast<int>(l.trace.headingLine),
                static_cast<int>(l.trace.recordLine), Printable(l.key.c_str()).c_str(), why.c_str(), shownAs, value.c_str());
}

} // namespace

int RunExplain(const ExplainOptions& options)
{
    const char* path = options.path.c_str();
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
    PrintLookup("SQLSERVER", server, "data source", pass);
    PrintLookup("NET8", net8, "data source", pass);
    PrintLookup("LOGIN", login, "user", pass);
    PrintLookup("PASS", pass, "password", pass);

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
    bool passwordSentAsText = false;
    for (int i = 0; i < 2; ++i) {
        if (AnsweredByPassEntry(*used[i], pass)) {
            warnings += Warn(used[i]->trace.headingLine, std::string("the PASS entry also answers the ") + names[i]
                                                             + " lookup: pingbase will send the password as the " + names[i]);
            passwordSentAsText = true;
        }
    }
    if (warnings == 0)
        std::printf("  none\n");
    for (Lookup* l : {&server, &net8, &login, &pass}) {
        WipeString(&l->plain);
    }

    int result = warnings == 0 ? EXIT_OK : EXIT_FINDINGS;
    if (options.connect) {
        // The driver's messages may quote the data source or the user.
        const int connected = ExplainConnect(path, passwordSentAsText);
        if (connected != EXIT_OK)
            result = connected;
    }
    return result;
}

