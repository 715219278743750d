// The in-place test of short pairs: pairs whose two lines are under 64
// characters, end with LF or CR LF and hold no lone CR, 0x1A or zero byte
// are tested where the reader's buffer holds them, without a copy, from
// one 64-byte window of line-feed, semicolon and CR bits (SSE2, or a
// portable scan of eight-byte words). It speeds up large files of short
// entries; the line-by-line path of line_reader.cpp and fields.cpp stays
// the reference, and the tests compare both on the same files.
#include "internal.h"

#if defined(__SSE2__) && !defined(PINGBASE_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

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

static_assert(INI_HEADING_SIZE > 64 && INI_RECORD_SIZE > 64, "a short line fits the line buffers whole");

// Tests the pairs that follow where the buffer holds them, for as long as
// both lines are short (under 64 characters), end with a line feed (or CR
// LF) and hold no other byte that the text rules change. Stops at the first
// pair that answers (true: pair holds it, valid until the next read) or
// before the first one that must be read line by line (false), which
// IniLineReaderRead then reads as it would have read every one of them.
bool TestShortPairs(IniLineReader* reader, const LookupTarget& target, PlainPair* pair, PairMatch* match)
{
    if (reader->pushedBack >= 0 || reader->ended)
        return false;
    // Local copies: stores into the reader would otherwise make the compiler
    // reload the target and the match from memory for every pair.
    const LookupTarget wanted = target;
    PairMatch passed;
    while (IniFillBuffer(reader)) {
        const size_t limit = IniNextStop(reader);
        size_t position = reader->position;
        int32_t lineNumber = reader->lineNumber;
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
            lineNumber += 2;
            if (Answers(MarkShortPair(heading, h, record, r), wanted, &passed)) {
                reader->position = position;
                reader->lineNumber = lineNumber;
                *pair = PlainPair{heading, h, record, r};
                *match = passed;
                return true;
            }
        }
        reader->position = position;
        reader->lineNumber = lineNumber;
        if (position < reader->length)
            return false;   // a pair that the window cannot take
    }
    return false;
}

