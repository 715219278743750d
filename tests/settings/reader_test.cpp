#include "settings.h"

#include "process.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct FieldCase {
    const char* why;
    std::string heading;
    std::string record;
    std::string section;
    int32_t client;
    std::string key;
    std::string value;   // as stored, before any decryption
};

// The rows of the field rules, and the cuts at the buffers.
const FieldCase kFieldCases[] = {
    {"two separators: the fields between them", ";DB;rest\n", "1;LOGIN;ABC;D\n", "DB", 1, "LOGIN", "ABC;D"},
    {"adjacent separators: the rest of the line", "x;;DB\n", "5;;ABC\n", ";DB\n", 5, ";ABC\n", "ABC"},
    {"nothing after the second separator: the line feed alone", ";S;\n", "1;KEY;\n", "S", 1, "KEY", "\n"},
    {"exactly one separator", "x;DB\n", "7;ABC\n", "", 7, "", "ABC"},
    {"exactly one separator, nothing after it", "x;\n", "7;\n", "", 7, "", "\n"},
    {"no separator: the whole line", "DB\n", "ABC\n", "", 0, "", "ABC\n"},
    {"a separator but no line feed: the value is empty", ";S;", "1;KEY;ABC", "S", 1, "KEY", ""},
    {"the line begins with the separator: client 0", ";S;\n", ";KEY;V\n", "S", 0, "KEY", "V"},
    {"client beyond 32 bits keeps its low bits", "", "4294967297;K;V\n", "", 1, "K", "V"},
    {"client with blanks, sign and trailing text", "", "  -12xy;K;V\n", "", -12, "K", "V"},
    {"client without digits is 0", "", "abc;K;V\n", "", 0, "K", "V"},
    {"client text over 11 characters is cut", "", "000000000042;K;V\n", "", 4, "K", "V"},
    {"key over 200 characters is cut", "", "1;" + std::string(250, 'K') + ";V\n", "", 1, std::string(200, 'K'), "V"},
    {"value over 200 characters is cut", "", "1;K;" + std::string(300, 'B') + "\n", "", 1, "K", std::string(200, 'B')},
    {"zero-length key over the field is cut", "", "1;;" + std::string(300, 'Z') + "\n", "", 1, ";" + std::string(199, 'Z'), std::string(300, 'Z')},
    {"exactly 200 characters by the zero-length rule still fit", "", "1;;" + std::string(198, 'Z') + "\n", "", 1, ";" + std::string(198, 'Z') + "\n", std::string(198, 'Z')},
    {"a zero byte ends the field text", std::string(";D\0B;\n", 6), std::string("1;K\0EY;V\n", 9), "", 1, "", ""},
};

} // namespace

TEST(SettingsFields, RowsOfTheFieldRules)
{
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(c.why);
        IniEntryRecord entry{};
        ParseIniPair(c.heading.c_str(), c.record.c_str(), &entry, nullptr);
        EXPECT_EQ(entry.section, c.section);
        EXPECT_EQ(entry.client, c.client);
        EXPECT_EQ(entry.key, c.key);
        std::string value = entry.value;
        EXPECT_EQ(value, c.value.substr(0, 200));
    }
}

TEST(SettingsFields, FindNthCharFallsBackToTheLastOccurrence)
{
    EXPECT_EQ(FindNthChar("", ';', 1), -1);
    EXPECT_EQ(FindNthChar("abc", ';', 1), -1);
    EXPECT_EQ(FindNthChar("a;b;c;", ';', 2), 3);
    EXPECT_EQ(FindNthChar("a;b", ';', 2), 1);
}

TEST(SettingsFields, CopySubstringNeverWritesPastItsBuffer)
{
    char dest[8];
    std::memset(dest, 'x', sizeof dest);
    CopySubstring("abcdefghijkl", 2, 0, dest, 5);
    EXPECT_STREQ(dest, "cdef");
    EXPECT_EQ(dest[5], 'x');
    CopySubstring("abc", 1, 0, dest, sizeof dest);
    EXPECT_STREQ(dest, "bc");
    EXPECT_EQ(dest[3], '\0');   // the second zero of the rest rule
    CopySubstring("abc", 0, -3, dest, sizeof dest);
    EXPECT_STREQ(dest, "");
    CopySubstring("abc", 1, 40, dest, sizeof dest);   // never past the text
    EXPECT_STREQ(dest, "bc");
}

namespace {

struct LookupCase {
    const char* why;
    std::string file;
    const char* key;
    int32_t client;      // expected entry
    std::string section;
    std::string foundKey;
    std::string value;   // plain text
};

std::string Line(const std::string& text) { return text + "\n"; }

const std::string kLogin = Entry("LOGIN", "scott");
const std::string kPass = Entry("PASS", "tiger");

// Short entries of other keys that fill the reader's first buffer and a
// little more, so that what follows lies in its second.
std::string FirstBuffer()
{
    std::string text;
    for (int i = 0; text.size() < INI_READ_SIZE + 100; ++i)
        text += Entry("K" + std::to_string(i), "x");
    return text;
}

const LookupCase kLookups[] = {
    {"the key selects", kLogin + kPass, "LOGIN", 1, "DB", "LOGIN", "scott"},
    {"a pair of another key is passed over", kLogin + kPass, "PASS", 1, "DB", "PASS", "tiger"},
    {"no entry: the empty record", kLogin + kPass, "NET8", 0, "", "", ""},
    {"client 0 answers every lookup", Entry("SQLSERVER", "first", "DB", 0) + kPass, "PASS", 0, "DB", "SQLSERVER", "first"},
    {"an empty heading line answers every lookup", "\n1;SQLSERVER;" + Stored("any") + "\n" + kPass, "PASS", 1, "", "SQLSERVER", "any"},
    {"an empty line shifts the pairing", kLogin + "\n" + kPass, "PASS", 0, "", "DB", ""},
    {"the entry before the empty line still answers its key", kLogin + "\n" + kPass, "LOGIN", 1, "DB", "LOGIN", "scott"},
    {"the last record without a line feed has an empty value", kLogin + "[PASS];DB;\n1;PASS;" + Stored("tiger"), "PASS", 1, "DB", "PASS", ""},
    {"an odd last line is never looked at", kLogin + Line("1;PASS;" + Stored("tiger")), "PASS", 0, "", "", ""},
    {"the first of two equal keys wins", Entry("PASS", "one") + Entry("PASS", "two"), "PASS", 1, "DB", "PASS", "one"},
    {"keys are compared exactly: case", Entry("pass", "lower"), "PASS", 0, "", "", ""},
    {"keys are compared exactly: blank before", Entry(" PASS", "blank"), "PASS", 0, "", "", ""},
    {"keys are compared exactly: blank after", Entry("PASS ", "blank"), "PASS", 0, "", "", ""},
    {"CR LF line ends read as LF", "[PASS];DB;\r\n1;PASS;" + Stored("tiger") + "\r\n", "PASS", 1, "DB", "PASS", "tiger"},
    {"a lone CR stays in the line", "[P];DB;\n1;PA\rSS;" + Stored("cr") + "\n" + kPass, "PA\rSS", 1, "DB", "PA\rSS", "cr"},
    {"0x1A ends the file", kLogin + "\x1A" + kPass, "PASS", 0, "", "", ""},
    {"a client beyond 32 bits whose low bits are 0 answers every lookup", "[X];DB;\n4294967296;X;" + Stored("wide") + "\n" + kPass, "PASS", 0, "DB", "X", "wide"},
    {"a heading over 199 characters is split, its rest read as the record",
     ";DB;" + std::string(195, 'x') + "9;LOGIN;" + Stored("split") + "\n" + kPass, "LOGIN", 9, "DB", "LOGIN", "split"},
    {"a record over 399 characters is split: no line feed, so no value",
     "[PASS];DB;\n1;PASS;" + std::string(400, 'A') + "\n" + kLogin, "PASS", 1, "DB", "PASS", ""},
    {"the rest of a split record is read as the next heading line",
     "[PASS];DB;\n1;PASS;" + std::string(400, 'A') + "\n" + kLogin, "LOGIN", 0, "", "DB", ""},
    {"a client number with a plus sign is that number, not 0 (which would answer every lookup)",
     "[X];DB;\n+1;X;" + Stored("plus") + "\n" + kPass, "PASS", 1, "DB", "PASS", "tiger"},
    // Where the next special byte lies is searched again after every refill.
    {"0x1A in the reader's second buffer still ends the file", FirstBuffer() + "\x1A" + kPass, "PASS", 0, "", "", ""},
    {"CR LF in the reader's second buffer still reads as LF",
     FirstBuffer() + "[PASS];DB;\r\n1;PASS;" + Stored("tiger") + "\r\n", "PASS", 1, "DB", "PASS", "tiger"},
};

} // namespace

TEST(SettingsLookup, Cases)
{
    TempDir dir;
    for (const int32_t inPlace : {1, 0}) {
        IniTestInPlace = inPlace;
        for (const LookupCase& c : kLookups) {
            SCOPED_TRACE(std::string(c.why) + (inPlace ? "" : ", line by line"));
            const std::string path = dir.Write("case.ini", c.file);
            GetIniEntry("", c.key, 0, path.c_str());
            EXPECT_EQ(IniEntry.client, c.client);
            EXPECT_EQ(IniEntry.section, c.section);
            EXPECT_EQ(IniEntry.key, c.foundKey);
            EXPECT_EQ(IniEntry.value, c.value);
        }
    }
    IniTestInPlace = 1;
}

namespace {

// A pair that stresses the field rules: few distinct bytes, so that
// separators, empty fields, line ends and client texts collide often.
std::string RandomLine(unsigned* seed, size_t maxLength)
{
    static const char kBytes[] = ";;;;\n\n01 -+aKS";
    const size_t length = static_cast<size_t>(rand_r(seed)) % maxLength;
    std::string line;
    // Client texts around the 11 characters that the field keeps.
    if (rand_r(seed) % 6 == 0)
        line = std::string(9 + static_cast<size_t>(rand_r(seed)) % 4, '0') + "1";
    for (size_t i = 0; i < length; ++i)
        line.push_back(kBytes[static_cast<size_t>(rand_r(seed)) % (sizeof kBytes - 1)]);
    return line;
}

struct Answer {
    IniEntryRecord entry;
    IniLookupTraceRecord trace;
};

Answer LookUp(int32_t inPlace, const char* section, const char* key, int32_t client, const std::string& path)
{
    IniTestInPlace = inPlace;
    GetIniEntry(section, key, client, path.c_str());
    IniTestInPlace = 1;
    return Answer{IniEntry, IniLookupTrace};
}

void ExpectSameAnswer(const Answer& a, const Answer& b)
{
    EXPECT_EQ(a.entry.client, b.entry.client);
    EXPECT_STREQ(a.entry.section, b.entry.section);
    EXPECT_STREQ(a.entry.key, b.entry.key);
    EXPECT_STREQ(a.entry.value, b.entry.value);
    EXPECT_EQ(std::memcmp(&a.trace, &b.trace, sizeof a.trace), 0)
        << a.trace.headingLine << "/" << b.trace.headingLine << " " << a.trace.recordLine << "/" << b.trace.recordLine;
}

} // namespace

// Pairs of short lines are tested where the reader holds them; every answer
// must be the one that reading line by line gives.
TEST(SettingsLookup, InPlaceAndLineByLineAgree)
{
    TempDir dir;
    unsigned seed = 20261218;
    // Texts that the zero-length rule gives (";...\n"), and cut ones.
    const char* const sections[] = {"", "S", ";", "aK", "\n", ";\n", ";S\n", ";S"};
    const char* const keys[] = {"", "K", "aK", ";", "K;", "S\n", ";\n", ";K\n", ";K", ";\r"};
    const int32_t clients[] = {0, 1, 10};
    // Lines about as long as the window, with either line end.
    for (size_t length = 56; length <= 68; ++length)
        for (const char* end : {"\n", "\r\n"}) {
            // The zero-length rule: the fields run to the line's end.
            const std::string heading = ";;" + std::string(length - 2, 'x') + end;
            const std::string record = "1;;" + std::string(length - 3, '0') + end;
            // Also a record with a zero byte (the field texts end there, so
            // the window must leave it to the byte-wise rules), and one cut
            // short by 0x1A: the window must end there.
            std::string zero = record;
            zero[2] = '\0';
            const std::string cutShort = "2" + record.substr(1, record.size() - 1 - std::strlen(end)) + "\x1A\n";
            const std::string path = dir.Write("window.ini", heading + record + record + heading + "\n" + record +
                                                                 heading + zero + heading + record + heading +
                                                                 cutShort + record);
            for (const char* key : {"K", "x", ""}) {
                SCOPED_TRACE(::testing::Message() << "length " << length << " key [" << key << "]");
                ExpectSameAnswer(LookUp(1, "T", key, 1, path), LookUp(0, "T", key, 1, path));
                ExpectSameAnswer(LookUp(1, "T", key, 7, path), LookUp(0, "T", key, 7, path));
                ExpectSameAnswer(LookUp(1, "T", key, 2, path), LookUp(0, "T", key, 2, path));
            }
        }
    for (int file = 0; file < 120; ++file) {
        std::string text;
        // Around the 64-character window and, for some files, across the
        // boundary of the reader's buffer.
        if (file % 10 == 0)
            text.append(INI_READ_SIZE - static_cast<size_t>(rand_r(&seed) % 200), 'x');
        const int lines = 1 + rand_r(&seed) % 40;
        for (int i = 0; i < lines; ++i) {
            text += RandomLine(&seed, i % 7 == 0 ? 140 : 70);
            // CR LF ends in some files: the window must stop at the CR.
            if (file % 4 == 1 && rand_r(&seed) % 3 == 0)
                text += "\r\n";
        }
        // Now and then a byte that the text rules change, anywhere.
        if (file % 8 == 3 && !text.empty())
            text.insert(static_cast<size_t>(rand_r(&seed)) % text.size(), 1, file % 16 == 3 ? '\r' : '\x1A');
        // Zero bytes in short pairs, a few a file, in the second buffer too.
        if (file % 8 == 6 && !text.empty())
            for (int zeros = 1 + rand_r(&seed) % 4; zeros > 0; --zeros)
                text.insert(static_cast<size_t>(rand_r(&seed)) % text.size(), 1, '\0');
        const std::string path = dir.Write("random.ini", text);
        for (const char* section : sections)
            for (const char* key : keys)
                for (const int32_t client : clients) {
                    SCOPED_TRACE(::testing::Message() << "file " << file << " [" << section << "] [" << key << "] "
                                                      << client);
                    ExpectSameAnswer(LookUp(1, section, key, client, path), LookUp(0, section, key, client, path));
                    if (::testing::Test::HasFailure())
                        return;
                }
    }
}

// A lone CR as the last byte a line buffer takes makes the reader look at
// the byte after it and keep that byte back: the in-place test must not
// start from the buffer while a byte is kept back.
TEST(SettingsLookup, InPlaceAndLineByLineAgreeAfterALoneCrAtTheEndOfALineBuffer)
{
    TempDir dir;
    const std::string shortPairs = Entry("NET8", "n") + Entry("LOGIN", "scott") + kPass;
    // Read with the byte kept back, the rest is a heading of section T
    // (or, after a zero byte, an empty one); without it, of section U.
    const std::string rests[] = {";T;U;\n", std::string("\0;T;U;\n", 7)};
    for (size_t at = INI_HEADING_SIZE - 3; at <= INI_HEADING_SIZE + 1; ++at)
        for (const bool inRecord : {false, true})
            for (const std::string& rest : rests) {
                // The CR as byte `at` of the heading line, or of the record line
                // (offset by the record's larger buffer).
                const size_t position = inRecord ? at + INI_RECORD_SIZE - INI_HEADING_SIZE : at;
                const std::string line = std::string(position, 'x') + "\r" + rest;
                const std::string text = inRecord ? "[X];S;\n" + line + shortPairs : line + shortPairs;
                const std::string path = dir.Write("cr.ini", text);
                for (const char* key : {"LOGIN", "PASS", "NET8", "none"}) {
                    SCOPED_TRACE(::testing::Message() << "CR at " << position
                                                      << (inRecord ? " of the record" : " of the heading") << ", key "
                                                      << key << (rest[0] == '\0' ? ", then a zero byte" : ""));
                    ExpectSameAnswer(LookUp(1, "T", key, 0, path), LookUp(0, "T", key, 0, path));
                    ExpectSameAnswer(LookUp(1, "T", key, 1, path), LookUp(0, "T", key, 1, path));
                }
            }
}

TEST(SettingsLookup, MatchTestIsAnOr)
{
    TempDir dir;
    const std::string path = dir.Write("or.ini", Entry("LOGIN", "scott", "APP", 5) + Entry("PASS", "tiger", "DB", 7));
    GetIniEntry("DB", "nothing", 99, path.c_str());
    EXPECT_STREQ(IniEntry.value, "tiger");
    GetIniEntry("none", "nothing", 5, path.c_str());
    EXPECT_STREQ(IniEntry.value, "scott");
    GetIniEntry("none", "nothing", 99, path.c_str());
    EXPECT_STREQ(IniEntry.key, "");
    EXPECT_EQ(IniLookupTrace.found, 0);
}

TEST(SettingsLookup, MissingFileOrDirectoryGivesTheEmptyRecord)
{
    TempDir dir;
    GetIniEntry("", "PASS", 0, (dir.path + "/absent.ini").c_str());
    EXPECT_EQ(IniEntry.client, 0);
    EXPECT_STREQ(IniEntry.value, "");
    GetIniEntry("", "PASS", 0, dir.path.c_str());
    EXPECT_STREQ(IniEntry.key, "");
}

TEST(SettingsLookup, RefusingWhatIsNotAFileKeepsNoDescriptor)
{
    TempDir dir;
    // The lowest free descriptor: any left open below it moves it up.
    const int before = dup(0);
    close(before);
    // More refusals than a usual limit of open files.
    for (int i = 0; i < 2000; ++i)
        GetIniEntry("", "PASS", 0, dir.path.c_str());
    const int after = dup(0);
    close(after);
    EXPECT_EQ(after, before);
}

TEST(SettingsLookup, TraceNamesTheLinesAndTheReason)
{
    TempDir dir;
    const std::string path = dir.Write("trace.ini", kLogin + "\r\n" + kPass);
    GetIniEntry("", "LOGIN", 0, path.c_str());
    EXPECT_EQ(IniLookupTrace.headingLine, 1);
    EXPECT_EQ(IniLookupTrace.recordLine, 2);
    EXPECT_EQ(IniLookupTrace.byKey, 1);
    GetIniEntry("", "PASS", 0, path.c_str());
    EXPECT_EQ(IniLookupTrace.headingLine, 3);
    EXPECT_EQ(IniLookupTrace.bySection, 1);
    EXPECT_EQ(IniLookupTrace.byKey, 0);
}
