#include "settings.h"

#include "crypto.h"

#include <cstring>
#include <sys/stat.h>

IniEntryRecord IniEntry;
IniLookupTraceRecord IniLookupTrace;

int32_t FindNthChar(const char* text, char ch, int32_t n)
{
    int32_t count = 0;
    int32_t last = -1;
    for (int32_t i = 0; text[i] != '\0'; ++i) {
        if (text[i] == ch) {
            last = i;
            if (++count == n)
                return i;
        }
    }
    // Fewer than n occurrences: the last one, or -1 for none.
    return last;
}

// CopySubstring with the text's length already known.
static void CopyKnownLength(const char* text, int32_t textLength, int32_t start, int32_t length, char* dest,
                            size_t destSize)
{
    if (destSize == 0)
        return;
    dest[0] = '\0';
    if (start < 0 || start > textLength)
        return;
    if (length == 0)
        length = textLength + 1 - start;   // the rest, terminator included
    if (length < 0)
        return;
    // Never read past the terminator, never write past dest.
    size_t count = static_cast<size_t>(length);
    const size_t available = static_cast<size_t>(textLength - start) + 1;
    if (count > available)
        count = available;
    if (count > destSize - 1)
        count = destSize - 1;
    std::memcpy(dest, text + start, count);
    dest[count] = '\0';
}

void CopySubstring(const char* text, int32_t start, int32_t length, char* dest, size_t destSize)
{
    CopyKnownLength(text, static_cast<int32_t>(std::strlen(text)), start, length, dest, destSize);
}

// One pass for what FindNthChar(text, ';', 1), FindNthChar(text, ';', 2)
// and FindNthChar(text, '\n', 1) give, and the length.
struct LineMarks {
    int32_t first;
    int32_t second;
    int32_t lineFeed;
    int32_t length;
};

static LineMarks MarkLine(const char* text)
{
    LineMarks marks{-1, -1, -1, 0};
    int32_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (text[i] == ';') {
            if (marks.first < 0)
                marks.first = i;
            else if (marks.second < 0)
                marks.second = i;
        } else if (text[i] == '\n' && marks.lineFeed < 0) {
            marks.lineFeed = i;
        }
    }
    if (marks.second < 0)
        marks.second = marks.first;   // fewer than two: the last occurrence
    marks.length = i;
    return marks;
}

int32_t ParseClientNumber(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative)
        value = 0u - value;
    int32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

FILE* OpenSettingsFile(const char* path, const char* mode)
{
    FILE* file = std::fopen(path, mode);
    if (file == nullptr)
        return nullptr;
#if defined(_WIN32)
    struct _stat64 info;
    const int statResult = _fstat64(_fileno(file), &info);
#else
    struct stat info;
    const int statResult = fstat(fileno(file), &info);
#endif
    if (statResult == 0 && (info.st_mode & S_IFMT) == S_IFDIR) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

void IniLineReaderStart(IniLineReader* reader, FILE* file)
{
    reader->file = file;
    reader->position = 0;
    reader->length = 0;
    reader->pushedBack = -1;
    reader->ended = 0;
    reader->lineNumber = 1;
    reader->substituteLine = 0;
    reader->readError = 0;
}

static int RawByte(IniLineReader* reader)
{
    if (reader->position == reader->length) {
        reader->length = std::fread(reader->buffer, 1, sizeof reader->buffer, reader->file);
        reader->position = 0;
        if (reader->length == 0) {
            if (std::ferror(reader->file))
                reader->readError = 1;
            return EOF;
        }
    }
    return reader->buffer[reader->position++];
}

// One byte of the file as text mode delivers it.
static int TextByte(IniLineReader* reader)
{
    if (reader->ended)
        return EOF;
    int c;
    if (reader->pushedBack >= 0) {
        c = reader->pushedBack;
        reader->pushedBack = -1;
    } else {
        c = RawByte(reader);
    }
    if (c == 0x1A) {
        reader->substituteLine = reader->lineNumber;
        reader->ended = 1;
        return EOF;
    }
    if (c == EOF) {
        reader->ended = 1;
        return EOF;
    }
    if (c == '\r') {
        const int next = RawByte(reader);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            reader->pushedBack = next;
    }
    return c;
}

size_t IniLineReaderRead(IniLineReader* reader, char* line, size_t size)
{
    size_t count = 0;
    while (count + 1 < size) {
        // Fast path: copy buffered bytes up to the line feed in one go, as
        // long as no CR or 0x1A needs the byte-wise rules.
        if (reader->pushedBack < 0 && !reader->ended && reader->position < reader->length) {
            const unsigned char* start = reader->buffer + reader->position;
            size_t span = reader->length - reader->position;
            if (span > size - 1 - count)
                span = size - 1 - count;
            const void* lineFeed = std::memchr(start, '\n', span);
            size_t plain = lineFeed ? static_cast<size_t>(static_cast<const unsigned char*>(lineFeed) - start) + 1 : span;
            const void* cr = std::memchr(start, '\r', plain);
            if (cr != nullptr)
                plain = static_cast<size_t>(static_cast<const unsigned char*>(cr) - start);
            const void* sub = std::memchr(start, 0x1A, plain);
            if (sub != nullptr)
                plain = static_cast<size_t>(static_cast<const unsigned char*>(sub) - start);
            if (plain > 0) {
                std::memcpy(line + count, start, plain);
                count += plain;
                reader->position += plain;
                if (line[count - 1] == '\n') {
                    ++reader->lineNumber;
                    break;
                }
                continue;
            }
        }
        const int c = TextByte(reader);
        if (c == EOF)
            break;
        line[count++] = static_cast<char>(c);
        if (c == '\n') {
            ++reader->lineNumber;
            break;
        }
    }
    if (count > 0)
        line[count] = '\0';
    return count;
}

void ParseIniPair(const char* heading, const char* record, IniEntryRecord* entry, IniFieldCuts* cuts)
{
    const LineMarks h = MarkLine(heading);
    CopyKnownLength(heading, h.length, h.first + 1, h.second - h.first - 1, entry->section, sizeof entry->section);

    const LineMarks r = MarkLine(record);
    const int32_t r1 = r.first;
    const int32_t r2 = r.second;
    char clientText[INI_CLIENT_TEXT_SIZE];
    clientText[0] = '\0';
    if (r1 > 0)
        CopyKnownLength(record, r.length, 0, r1, clientText, sizeof clientText);
    entry->client = ParseClientNumber(clientText);

    CopyKnownLength(record, r.length, r1 + 1, r2 - r1 - 1, entry->key, sizeof entry->key);

    const int32_t valueLength = (r1 == -1) ? 0 : r.lineFeed - r2 - 1;
    CopyKnownLength(record, r.length, r2 + 1, valueLength, entry->value, sizeof entry->value);

    if (cuts != nullptr) {
        const int32_t recordLength = r.length;
        cuts->client = r1 > INI_CLIENT_TEXT_SIZE - 1;
        // A field is cut when it has more characters than the buffer keeps;
        // the zero-length rule asks for the rest of the line.
        const int32_t keyChars = (r2 - r1 - 1 == 0) ? recordLength - r1 - 1 : r2 - r1 - 1;
        cuts->key = keyChars > INI_FIELD_SIZE - 1 ? 1 : 0;
        const int32_t valueChars = (valueLength == 0) ? recordLength - r2 - 1 : valueLength;
        cuts->value = valueChars > INI_FIELD_SIZE - 1 ? 1 : 0;
    }
}

static void ClearEntry(IniEntryRecord* entry)
{
    entry->client = 0;
    entry->section[0] = '\0';
    entry->key[0] = '\0';
    entry->value[0] = '\0';
}

void GetIniEntry(const char* section, const char* key, int32_t client, const char* path)
{
    // The whole record, since it may still hold the last lookup's plain text.
    SecureWipe(&IniEntry, sizeof IniEntry);
    std::memset(&IniLookupTrace, 0, sizeof IniLookupTrace);

    FILE* file = OpenSettingsFile(path, "rb");
    if (file == nullptr)
        return;

    static IniLineReader reader;
    IniLineReaderStart(&reader, file);
    char heading[INI_HEADING_SIZE];
    char record[INI_RECORD_SIZE];
    heading[0] = '\0';
    record[0] = '\0';
    for (;;) {
        const int32_t headingLine = reader.lineNumber;
        IniLineReaderRead(&reader, heading, sizeof heading);
        const int32_t recordLine = reader.lineNumber;
        if (IniLineReaderRead(&reader, record, sizeof record) == 0)
            break;

        ParseIniPair(heading, record, &IniEntry, nullptr);
        const bool bySection = std::strcmp(IniEntry.section, section) == 0;
        const bool byKey = std::strcmp(IniEntry.key, key) == 0;
        const bool byClient = IniEntry.client == client;
        if (bySection || byKey || byClient) {
            unsigned char plain[8 * ((INI_FIELD_SIZE - 1 + 15) / 16) + 1];
            DecryptHexValue(IniEntry.value, plain, GetKeyText());
            const size_t plainLength = std::strlen(reinterpret_cast<const char*>(plain));
            std::memcpy(IniEntry.value, plain, plainLength + 1);
            SecureWipe(plain, sizeof plain);

            IniLookupTrace.found = 1;
            IniLookupTrace.headingLine = headingLine;
            IniLookupTrace.recordLine = recordLine;
            IniLookupTrace.bySection = bySection;
            IniLookupTrace.byKey = byKey;
            IniLookupTrace.byClient = byClient;
            break;
        }
        ClearEntry(&IniEntry);
    }
    std::fclose(file);
}
