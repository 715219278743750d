#include "settings.h"

#include "crypto.h"

#include <cstring>
#include <sys/stat.h>
#if defined(__SSE2__) && !defined(PINGBASE_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

// The helpers of the scan, always inlined: a large file runs them once a pair.
#if defined(__GNUC__)
#define SCAN_INLINE __attribute__((always_inline)) inline
#else
#define SCAN_INLINE inline
#endif

IniEntryRecord IniEntry;
IniLookupTraceRecord IniLookupTrace;
int32_t IniTestInPlace = 1;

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

// What CopySubstring would leave in dest, as a place in text: the copy is
// cut to destSize - 1 characters and ends at the text's terminator.
struct FieldSpan {
    const char* at;
    size_t length;   // characters before the terminator
    size_t copied;   // bytes the copy takes, the text's terminator included when it reaches it
    bool lineEnd;    // in place: the last character is the line feed, which the file may hold as CR LF
};

static SCAN_INLINE FieldSpan SpanOf(const char* text, int32_t textLength, int32_t start, int32_t length,
                                    size_t destSize)
{
    FieldSpan span{text, 0, 0, false};
    if (destSize == 0 || start < 0 || start > textLength)
        return span;
    if (length == 0)
        length = textLength + 1 - start;   // the rest, terminator included
    if (length < 0)
        return span;
    size_t count = static_cast<size_t>(length);
    const size_t available = static_cast<size_t>(textLength - start) + 1;
    if (count > available)
        count = available;
    if (count > destSize - 1)
        count = destSize - 1;
    span.at = text + start;
    span.copied = count;
    span.length = count < available ? count : available - 1;
    return span;
}

static void CopySpan(FieldSpan span, char* dest, size_t destSize)
{
    if (destSize == 0)
        return;
    std::memcpy(dest, span.at, span.copied);
    dest[span.copied] = '\0';
}

static SCAN_INLINE bool SpanEquals(FieldSpan span, const char* text, size_t textLength)
{
    if (span.length != textLength)
        return false;
    if (span.lineEnd)
        return text[textLength - 1] == '\n' && std::memcmp(span.at, text, textLength - 1) == 0;
    return std::memcmp(span.at, text, textLength) == 0;
}

void CopySubstring(const char* text, int32_t start, int32_t length, char* dest, size_t destSize)
{
    CopySpan(SpanOf(text, static_cast<int32_t>(std::strlen(text)), start, length, destSize), dest, destSize);
}

// What FindNthChar(text, ';', 1), FindNthChar(text, ';', 2) and
// FindNthChar(text, '\n', 1) give, and the length.
struct LineMarks {
    int32_t first;
    int32_t second;
    int32_t lineFeed;
    int32_t length;
};

static int32_t IndexOf(const char* text, size_t from, size_t length, char ch)
{
    const void* at = std::memchr(text + from, ch, length - from);
    return at ? static_cast<int32_t>(static_cast<const char*>(at) - text) : -1;
}

// length: the text's characters, none of them zero.
static LineMarks MarkLine(const char* text, size_t length)
{
    LineMarks marks;
    marks.length = static_cast<int32_t>(length);
    marks.first = IndexOf(text, 0, length, ';');
    marks.second = marks.first < 0 ? -1 : IndexOf(text, static_cast<size_t>(marks.first) + 1, length, ';');
    if (marks.second < 0)
        marks.second = marks.first;   // fewer than two: the last occurrence
    marks.lineFeed = IndexOf(text, 0, length, '\n');
    return marks;
}

// The fields that a lookup compares, as places in the pair's two lines;
// a span reaches no further than its line, so the lines may lie in the
// reader's buffer.
struct PairSpans {
    FieldSpan section;
    FieldSpan client;
    FieldSpan key;
};

static SCAN_INLINE PairSpans MarkPair(const char* heading, const LineMarks& h, const char* record,
                                      const LineMarks& r)
{
    PairSpans pair;
    pair.section = SpanOf(heading, h.length, h.first + 1, h.second - h.first - 1, INI_FIELD_SIZE);
    pair.client = FieldSpan{record, 0, 0, false};
    if (r.first > 0)
        pair.client = SpanOf(record, r.length, 0, r.first, INI_CLIENT_TEXT_SIZE);
    pair.key = SpanOf(record, r.length, r.first + 1, r.second - r.first - 1, INI_FIELD_SIZE);
    return pair;
}

// MarkPair for lines under 64 characters, where no field reaches its cut
// but the client's: the same spans by the same rules, with the cases that
// cannot arise left out (the tests compare both ways of reading a file).
static SCAN_INLINE FieldSpan MiddleField(const char* line, const LineMarks& m)
{
    if (m.first < 0 || m.second == m.first)
        return FieldSpan{line, 0, 0, false};   // no field between two semicolons
    const int32_t between = m.second - m.first - 1;
    if (between != 0)
        return FieldSpan{line + m.first + 1, static_cast<size_t>(between), 0, false};
    // Zero: the rest of the line, its line feed included.
    return FieldSpan{line + m.first + 1, static_cast<size_t>(m.length - m.first - 1), 0, true};
}

static SCAN_INLINE PairSpans MarkShortPair(const char* heading, const LineMarks& h, const char* record,
                                           const LineMarks& r)
{
    static_assert(INI_FIELD_SIZE > 64, "a short line is never cut");
    PairSpans pair;
    pair.section = MiddleField(heading, h);
    const int32_t clientLength = r.first < INI_CLIENT_TEXT_SIZE - 1 ? r.first : INI_CLIENT_TEXT_SIZE - 1;
    pair.client = FieldSpan{record, static_cast<size_t>(clientLength > 0 ? clientLength : 0), 0, false};
    pair.key = MiddleField(record, r);
    return pair;
}

// The standard text-to-integer reading, of the first length characters.
static SCAN_INLINE int32_t ParseClientText(const char* text, size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = (*p == '-');
        ++p;
    }
    uint32_t value = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative)
        value = 0u - value;
    int32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

int32_t ParseClientNumber(const char* text)
{
    return ParseClientText(text, std::strlen(text));
}

// The client field as the lookup reads it: what a copy to its buffer keeps.
static SCAN_INLINE int32_t ClientOf(FieldSpan span)
{
    return ParseClientText(span.at, span.length);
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
    reader->special = IniByteMark{0, 0};
    reader->stop = IniByteMark{0, 0};
}

// Refills the buffer once it is used up; false at the end of the file.
static bool FillBuffer(IniLineReader* reader)
{
    if (reader->position < reader->length)
        return true;
    reader->length = std::fread(reader->buffer, 1, INI_READ_SIZE, reader->file);
    reader->position = 0;
    reader->special.known = 0;
    reader->stop.known = 0;
    if (reader->length == 0) {
        if (std::ferror(reader->file))
            reader->readError = 1;
        return false;
    }
    return true;
}

static int RawByte(IniLineReader* reader)
{
    if (!FillBuffer(reader))
        return EOF;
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

// Where the next of bytes lies at or after the reader's position.
static SCAN_INLINE size_t NextOf(IniLineReader* reader, IniByteMark* mark, const char* bytes, size_t count)
{
    if (!mark->known || mark->at < reader->position) {
        const unsigned char* start = reader->buffer + reader->position;
        size_t plain = reader->length - reader->position;
        for (size_t i = 0; i < count; ++i) {
            const void* at = std::memchr(start, bytes[i], plain);
            if (at != nullptr)
                plain = static_cast<size_t>(static_cast<const unsigned char*>(at) - start);
        }
        mark->at = reader->position + plain;
        mark->known = 1;
    }
    return mark->at;
}

// The next byte that needs the byte-wise rules.
static SCAN_INLINE size_t NextSpecial(IniLineReader* reader)
{
    static const char kSpecial[] = {'\r', 0x1A, '\0'};
    return NextOf(reader, &reader->special, kSpecial, sizeof kSpecial);
}

// The next 0x1A or zero byte: the in-place test takes CR LF itself but
// leaves these to the byte-wise rules.
static SCAN_INLINE size_t NextStop(IniLineReader* reader)
{
    static const char kStops[] = {0x1A, '\0'};
    return NextOf(reader, &reader->stop, kStops, sizeof kStops);
}

// The line feeds, semicolons and CRs among 64 bytes, a bit a byte, found a
// block at a time: a settings file is mostly short lines, where a library
// search per field costs more than the field.
struct Window {
    uint64_t lineFeeds;
    uint64_t semicolons;
    uint64_t returns;
};

#if defined(__SSE2__) && !defined(PINGBASE_PORTABLE_SCAN)
static SCAN_INLINE uint64_t BlockBits(__m128i bytes, int block, char ch)
{
    const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(ch))));
    return static_cast<uint64_t>(bits) << (16 * block);
}

static SCAN_INLINE uint64_t WindowBits(const __m128i (&blocks)[4], char ch)
{
    return BlockBits(blocks[0], 0, ch) | BlockBits(blocks[1], 1, ch) | BlockBits(blocks[2], 2, ch) |
           BlockBits(blocks[3], 3, ch);
}

static SCAN_INLINE Window ScanWindow(const unsigned char* bytes)
{
    // Written out rather than looped: the compiler keeps the four blocks in
    // registers for all three bytes only this way.
    const __m128i blocks[4] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48))};
    return Window{WindowBits(blocks, '\n'), WindowBits(blocks, ';'), WindowBits(blocks, '\r')};
}
#else
// One bit per byte equal to the pattern's byte: exact, as no carry crosses
// from one byte into the next; the multiply gathers the eight bits.
static SCAN_INLINE uint64_t BytesEqual(uint64_t word, uint64_t pattern)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t x = word ^ pattern;
    const uint64_t high = ~(((x & low7) + low7) | x | low7);
    return ((high >> 7) * 0x0102040810204080ULL) >> 56;
}

static SCAN_INLINE Window ScanWindow(const unsigned char* bytes)
{
    Window window{0, 0, 0};
    for (int block = 0; block < 8; ++block) {
        uint64_t word;
        std::memcpy(&word, bytes + 8 * block, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        window.lineFeeds |= BytesEqual(word, 0x0A0A0A0A0A0A0A0AULL) << (8 * block);
        window.semicolons |= BytesEqual(word, 0x3B3B3B3B3B3B3B3BULL) << (8 * block);
        window.returns |= BytesEqual(word, 0x0D0D0D0D0D0D0D0DULL) << (8 * block);
    }
    return window;
}
#endif

static_assert(INI_READ_SLACK >= 64, "a window may reach past the fill");

// The window of the line at from, its bits up to limit only.
static SCAN_INLINE Window LineWindow(const IniLineReader* reader, size_t from, size_t limit)
{
    Window window = ScanWindow(reader->buffer + from);
    const size_t room = limit - from;
    if (room < 64) {
        const uint64_t usable = (uint64_t{1} << room) - 1;
        window.lineFeeds &= usable;
        window.semicolons &= usable;
        window.returns &= usable;
    }
    return window;
}

// The marks of the line that starts at bit 0 of window, as text mode reads
// it, and its bytes in the file (rawLength). False when the window holds no
// line feed, or a CR other than one directly before the line feed.
static SCAN_INLINE bool WindowLine(const Window& window, LineMarks* marks, int32_t* rawLength)
{
    if (window.lineFeeds == 0)
        return false;
    const int32_t lineFeed = __builtin_ctzll(window.lineFeeds);
    const uint64_t before = (uint64_t{1} << lineFeed) - 1;
    *rawLength = lineFeed + 1;
    marks->lineFeed = lineFeed;
    const uint64_t returns = window.returns & before;
    if (returns != 0) {
        if (returns != uint64_t{1} << (lineFeed - 1))
            return false;   // a CR that text mode keeps
        marks->lineFeed = lineFeed - 1;   // CR LF reads as LF
    }
    marks->length = marks->lineFeed + 1;
    uint64_t inLine = window.semicolons & before;
    marks->first = inLine ? __builtin_ctzll(inLine) : -1;
    inLine &= inLine - 1;
    marks->second = inLine ? __builtin_ctzll(inLine) : marks->first;
    return true;
}

// What a lookup looks for, and which parts of the match test a pair passed.
struct LookupTarget {
    const char* section;
    size_t sectionLength;
    const char* key;
    size_t keyLength;
    int32_t client;
};

struct PairMatch {
    bool bySection;
    bool byKey;
    bool byClient;
};

static SCAN_INLINE bool Answers(const PairSpans& pair, const LookupTarget& target, PairMatch* match)
{
    match->bySection = SpanEquals(pair.section, target.section, target.sectionLength);
    match->byKey = SpanEquals(pair.key, target.key, target.keyLength);
    match->byClient = ClientOf(pair.client) == target.client;
    return match->bySection || match->byKey || match->byClient;
}

// A pair as places in the reader's buffer, its marks as text mode reads it.
struct PlainPair {
    const char* heading;
    LineMarks headingMarks;   // length: line feed included
    const char* record;
    LineMarks recordMarks;
};

static_assert(INI_HEADING_SIZE > 64 && INI_RECORD_SIZE > 64, "a short line fits the line buffers whole");

// Tests the pairs that follow where the buffer holds them, for as long as
// both lines are short (under 64 characters), end with a line feed (or CR
// LF) and hold no other byte that the text rules change. Stops at the first
// pair that answers (true: pair holds it, valid until the next read) or
// before the first one that must be read line by line (false), which
// IniLineReaderRead then reads as it would have read every one of them.
static bool TestShortPairs(IniLineReader* reader, const LookupTarget& target, PlainPair* pair, PairMatch* match)
{
    if (reader->pushedBack >= 0 || reader->ended)
        return false;
    while (FillBuffer(reader)) {
        const size_t limit = NextStop(reader);
        size_t position = reader->position;
        for (;;) {
            Window window = LineWindow(reader, position, limit);
            LineMarks h, r;
            int32_t headingBytes, recordBytes;
            if (!WindowLine(window, &h, &headingBytes))
                break;
            const size_t recordStart = position + static_cast<size_t>(headingBytes);
            const uint64_t laterFeeds = window.lineFeeds & (window.lineFeeds - 1);
            if (laterFeeds != 0) {
                // The record ends inside the same window.
                window.lineFeeds = laterFeeds >> headingBytes;
                window.semicolons >>= headingBytes;
                window.returns >>= headingBytes;
            } else {
                window = LineWindow(reader, recordStart, limit);
            }
            if (!WindowLine(window, &r, &recordBytes))
                break;
            const char* heading = reinterpret_cast<const char*>(reader->buffer + position);
            const char* record = reinterpret_cast<const char*>(reader->buffer + recordStart);
            position = recordStart + static_cast<size_t>(recordBytes);
            reader->lineNumber += 2;
            if (Answers(MarkShortPair(heading, h, record, r), target, match)) {
                reader->position = position;
                *pair = PlainPair{heading, h, record, r};
                return true;
            }
        }
        reader->position = position;
        if (position < reader->length)
            return false;   // a pair that the window cannot take
    }
    return false;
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
            const size_t beforeSpecial = NextSpecial(reader) - reader->position;
            if (span > beforeSpecial)
                span = beforeSpecial;
            const void* lineFeed = std::memchr(start, '\n', span);
            const size_t plain =
                lineFeed ? static_cast<size_t>(static_cast<const unsigned char*>(lineFeed) - start) + 1 : span;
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
    const size_t headingLength = std::strlen(heading);
    const size_t recordLength = std::strlen(record);
    const LineMarks h = MarkLine(heading, headingLength);
    const LineMarks r = MarkLine(record, recordLength);
    const PairSpans pair = MarkPair(heading, h, record, r);
    CopySpan(pair.section, entry->section, sizeof entry->section);
    entry->client = ClientOf(pair.client);
    CopySpan(pair.key, entry->key, sizeof entry->key);
    const int32_t r1 = r.first;
    const int32_t r2 = r.second;
    const int32_t valueLength = (r1 == -1) ? 0 : r.lineFeed - r2 - 1;
    CopySpan(SpanOf(record, r.length, r2 + 1, valueLength, INI_FIELD_SIZE), entry->value, sizeof entry->value);

    if (cuts != nullptr) {
        cuts->client = r1 > INI_CLIENT_TEXT_SIZE - 1;
        // A field is cut when it has more characters than the buffer keeps;
        // the zero-length rule asks for the rest of the line.
        const int32_t keyChars = (r2 - r1 - 1 == 0) ? r.length - r1 - 1 : r2 - r1 - 1;
        cuts->key = keyChars > INI_FIELD_SIZE - 1 ? 1 : 0;
        const int32_t valueChars = (valueLength == 0) ? r.length - r2 - 1 : valueLength;
        cuts->value = valueChars > INI_FIELD_SIZE - 1 ? 1 : 0;
    }
}

static void CopyShortLine(const char* line, const LineMarks& marks, char* dest)
{
    std::memcpy(dest, line, static_cast<size_t>(marks.lineFeed));
    dest[marks.lineFeed] = '\n';
    dest[marks.length] = '\0';
}

void GetIniEntry(const char* section, const char* key, int32_t client, const char* path)
{
    // The whole record, since it may still hold the last lookup's plain text.
    SecureWipe(&IniEntry, sizeof IniEntry);
    std::memset(&IniLookupTrace, 0, sizeof IniLookupTrace);

    FILE* file = OpenSettingsFile(path, "rb");
    if (file == nullptr)
        return;

    const LookupTarget target{section, std::strlen(section), key, std::strlen(key), client};
    static IniLineReader reader;
    IniLineReaderStart(&reader, file);
    char heading[INI_HEADING_SIZE];
    char record[INI_RECORD_SIZE];
    heading[0] = '\0';
    record[0] = '\0';
    for (;;) {
        PlainPair plain;
        PairMatch match;
        int32_t headingLine, recordLine;
        if (IniTestInPlace && TestShortPairs(&reader, target, &plain, &match)) {
            headingLine = reader.lineNumber - 2;
            recordLine = headingLine + 1;
            // Copied as a line read gives it (CR LF as LF), only now that it answers.
            CopyShortLine(plain.heading, plain.headingMarks, heading);
            CopyShortLine(plain.record, plain.recordMarks, record);
        } else {
            headingLine = reader.lineNumber;
            IniLineReaderRead(&reader, heading, sizeof heading);
            recordLine = reader.lineNumber;
            if (IniLineReaderRead(&reader, record, sizeof record) == 0)
                break;
            const PairSpans pair = MarkPair(heading, MarkLine(heading, std::strlen(heading)), record,
                                            MarkLine(record, std::strlen(record)));
            if (!Answers(pair, target, &match))
                continue;
        }
        ParseIniPair(heading, record, &IniEntry, nullptr);
        unsigned char plainText[8 * ((INI_FIELD_SIZE - 1 + 15) / 16) + 1];
        DecryptHexValue(IniEntry.value, plainText, GetKeyText());
        const size_t plainLength = std::strlen(reinterpret_cast<const char*>(plainText));
        std::memcpy(IniEntry.value, plainText, plainLength + 1);
        SecureWipe(plainText, sizeof plainText);

        IniLookupTrace.found = 1;
        IniLookupTrace.headingLine = headingLine;
        IniLookupTrace.recordLine = recordLine;
        IniLookupTrace.bySection = match.bySection;
        IniLookupTrace.byKey = match.byKey;
        IniLookupTrace.byClient = match.byClient;
        break;
    }
    std::fclose(file);
}
