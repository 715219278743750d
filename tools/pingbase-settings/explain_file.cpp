#include "explain_file.h"

#include "console.h"
#include "file_mode.h"
#include "printable.h"
#include "settings.h"

#include <cstring>

namespace {

const char* const kWanted[] = {"SQLSERVER", "NET8", "LOGIN", "PASS"};

const char* const kKindNames[WARN_KINDS] = {
    "entries that answer every lookup",
    "keys that differ from a wanted key only in case or blanks",
    "values not in whole blocks of 16 digits",
    "values with characters other than 0-9 and A-F",
    "heading lines longer than 199 characters",
    "record lines longer than 399 characters",
    "client numbers cut at 11 characters",
    "keys cut at 200 characters",
    "values cut at 200 characters",
};

const unsigned long long kKeptPerKind = 20;

// The text is made only for a warning that is kept: a file may hold
// millions of the same kind.
template <typename MakeText>
void Note(FileFacts* facts, WarningKind kind, int32_t line, MakeText makeText)
{
    if (facts->seen[kind]++ < kKeptPerKind)
        facts->kept.push_back(PairWarning{kind, line, makeText(), facts->pairs});
}

// The key equals wanted once blanks are dropped and letters upper-cased.
bool NormalizesTo(const char* key, const char* wanted)
{
    for (const char* p = key;; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            continue;
        const char upper = static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
        if (upper != *wanted)
            return false;
        if (upper == '\0')
            return true;
        ++wanted;
    }
}

// The warnings of one pair, before it is counted.
void NotePair(const IniEntryRecord& entry, const IniFieldCuts& cuts, int32_t headingLine, int32_t recordLine,
              bool headingSplit, bool recordSplit, FileFacts* facts)
{
    const auto key = [&entry] { return Printable(entry.key); };
    if (entry.section[0] == '\0' || entry.client == 0) {
        Note(facts, WARN_CATCH_ALL, headingLine, [&] {
            std::string why = entry.section[0] == '\0' ? "its heading line has no section between two \";\"" : "";
            if (entry.client == 0)
                why += std::string(why.empty() ? "" : " and ") + "its client number reads as 0";
            return "entry \"" + key() + "\" answers every lookup (" + why + ")";
        });
    }
    for (const char* wanted : kWanted) {
        if (std::strcmp(entry.key, wanted) != 0 && NormalizesTo(entry.key, wanted))
            Note(facts, WARN_NEAR_KEY, recordLine, [&] {
                return "key \"" + key() + "\" differs from " + wanted + " only in case or blanks, so it never matches it";
            });
    }
    const size_t valueLength = std::strlen(entry.value);
    const bool value = !recordSplit && std::strchr(entry.value, '\n') == nullptr;
    if (value && valueLength % 16 != 0)
        Note(facts, WARN_PARTIAL_BLOCK, recordLine, [&] {
            return "value of \"" + key() + "\" has " + std::to_string(valueLength) + " digits, not whole blocks of 16; the last "
                   + std::to_string(valueLength % 16) + " are ignored";
        });
    if (value && std::strspn(entry.value, "0123456789ABCDEF") != valueLength)
        Note(facts, WARN_NOT_HEX, recordLine, [&] {
            return "value of \"" + key() + "\" holds characters other than 0-9 and A-F (lower-case digits read as other bytes)";
        });
    if (headingSplit)
        Note(facts, WARN_HEADING_SPLIT, headingLine,
             [] { return std::string("heading line longer than 199 characters: its rest is read as the next line"); });
    if (recordSplit)
        Note(facts, WARN_RECORD_SPLIT, recordLine, [] {
            return std::string("record line longer than 399 characters: it has no value, and its rest is read as the next line");
        });
    if (cuts.client)
        Note(facts, WARN_CLIENT_CUT, recordLine, [] { return std::string("client number cut at 11 characters"); });
    if (cuts.key)
        Note(facts, WARN_KEY_CUT, recordLine, [] { return std::string("key cut at 200 characters"); });
    if (cuts.value)
        Note(facts, WARN_VALUE_CUT, recordLine, [] { return std::string("value cut at 200 characters"); });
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

} // namespace

FileFacts ScanFile(FILE* file)
{
    FileFacts facts;
    static IniLineReader reader;
    IniLineReaderStart(&reader, file);
    char heading[INI_HEADING_SIZE];
    char record[INI_RECORD_SIZE];
    // Whether the last piece read ended its line: if not, the file's last
    // line has no line end and still counts as a line.
    bool lineOpen = false;
    for (;;) {
        const int32_t headingLine = reader.lineNumber;
        const size_t headingLength = IniLineReaderRead(&reader, heading, sizeof heading);
        if (headingLength == 0)
            break;
        lineOpen = heading[headingLength - 1] != '\n';
        const bool headingSplit = NoteLineEnd(heading, headingLength, sizeof heading, headingLine, &facts);
        const int32_t recordLine = reader.lineNumber;
        const size_t recordLength = IniLineReaderRead(&reader, record, sizeof record);
        if (recordLength == 0) {
            facts.unpairedLine = headingLine;
            break;
        }
        lineOpen = record[recordLength - 1] != '\n';
        const bool recordSplit = NoteLineEnd(record, recordLength, sizeof record, recordLine, &facts);
        IniEntryRecord entry;
        IniFieldCuts cuts;
        ParseIniPair(heading, record, &entry, &cuts);
        NotePair(entry, cuts, headingLine, recordLine, headingSplit, recordSplit, &facts);
        ++facts.pairs;
    }
    facts.lines = static_cast<unsigned long long>(reader.lineNumber - 1) + (lineOpen ? 1 : 0);
    facts.substituteLine = reader.substituteLine;
    if (facts.substituteLine != 0) {
        facts.bytesAfterSubstitute = reader.length - reader.position;
        char rest[4096];
        size_t got;
        while ((got = std::fread(rest, 1, sizeof rest, file)) > 0)
            facts.bytesAfterSubstitute += got;
    }
    return facts;
}


unsigned long long Warn(int32_t line, const std::string& text)
{
    if (line > 0)
        PrintUtf8(stdout, "  line %d: %s\n", static_cast<int>(line), text.c_str());
    else
        PrintUtf8(stdout, "  %s\n", text.c_str());
    return 1;
}

unsigned long long PrintWarnings(const char* path, const FileFacts& facts)
{
    unsigned long long count = 0;
    unsigned long long printed[WARN_KINDS] = {};
    for (const PairWarning& w : facts.kept) {
        std::string text = w.text;
        if (w.kind == WARN_CATCH_ALL)
            text += "; it shadows the " + std::to_string(facts.pairs - 1 - w.pairIndex) + " entries after it";
        Warn(w.line, text);
        if (++printed[w.kind] == kKeptPerKind && facts.seen[w.kind] > kKeptPerKind)
            PrintUtf8(stdout, "  and %llu more %s\n", facts.seen[w.kind] - kKeptPerKind, kKindNames[w.kind]);
    }
    for (unsigned long long seen : facts.seen)
        count += seen;
    if (facts.missingLineEnd)
        count += Warn(facts.missingLineEndAt, "the last line has no line end, so its value reads as empty");
    if (facts.substituteLine != 0)
        count += Warn(facts.substituteLine, "a 0x1A byte ends the file here; the " + std::to_string(facts.bytesAfterSubstitute)
                                                + " bytes after it are never read");
    if (facts.unpairedLine != 0)
        count += Warn(facts.unpairedLine, "odd number of lines: this last line has no partner and is never read");
    // Its group may read it: that is how the user who runs the checks
    // (nagios, zabbix) gets to read a file that root keeps, and explain
    // cannot know which user that is. Every user reading it, or anyone but
    // its owner changing what it connects with, is the fault.
    const FileModeRecord mode = FileModeOf(path);
    if (mode.known && (mode.groupWrite || mode.othersRead || mode.othersWrite)) {
        const bool reads = mode.othersRead;
        const bool changes = mode.othersWrite;
        std::string who = reads && changes ? "every user read and change it"
                          : reads          ? "every user read it"
                          : changes        ? "every user change it"
                                           : "";
        if (mode.groupWrite)
            who += std::string(who.empty() ? "" : " and ") + "its group change it";
        char bits[16];
        std::snprintf(bits, sizeof bits, "%04o", mode.bits);
        count += Warn(0, std::string("the file's mode ") + bits + " lets " + who
                             + "; chmod 600 it, or 640 with the group of the user that runs the checks");
    }
    return count;
}

