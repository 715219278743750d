// What the reader's files share and nobody outside settings/ needs: the
// places of a line's fields, the match test, and the reader's buffer
// handling that the in-place test of short pairs builds on.
#ifndef PINGBASE_SETTINGS_INTERNAL_H
#define PINGBASE_SETTINGS_INTERNAL_H

#include "settings.h"

#include <cstring>

// The helpers of the scan, always inlined: a large file runs them once a pair.
#if defined(__GNUC__)
#define SCAN_INLINE __attribute__((always_inline)) inline
#else
#define SCAN_INLINE inline
#endif

// What CopySubstring would leave in dest, as a place in text: the copy is
// cut to destSize - 1 characters and ends at the text's terminator.
struct FieldSpan {
    const char* at;
    size_t length;   // characters before the terminator
    size_t copied;   // bytes the copy takes, the text's terminator included when it reaches it
    bool lineEnd;    // in place: the last character is the line feed, which the file may hold as CR LF
};

SCAN_INLINE FieldSpan SpanOf(const char* text, int32_t textLength, int32_t start, int32_t length,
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

SCAN_INLINE bool SpanEquals(FieldSpan span, const char* text, size_t textLength)
{
    if (span.length != textLength)
        return false;
    if (span.lineEnd)
        return text[textLength - 1] == '\n' && std::memcmp(span.at, text, textLength - 1) == 0;
    return std::memcmp(span.at, text, textLength) == 0;
}

// What FindNthChar(text, ';', 1), FindNthChar(text, ';', 2) and
// FindNthChar(text, '\n', 1) give, and the length.
struct LineMarks {
    int32_t first;
    int32_t second;
    int32_t lineFeed;
    int32_t length;
};

// length: the text's characters, none of them zero.
LineMarks MarkLine(const char* text, size_t length);

// The fields that a lookup compares, as places in the pair's two lines;
// a span reaches no further than its line, so the lines may lie in the
// reader's buffer.
struct PairSpans {
    FieldSpan section;
    FieldSpan client;
    FieldSpan key;
};

PairSpans MarkPair(const char* heading, const LineMarks& h, const char* record, const LineMarks& r);

// The standard text-to-integer reading, of the first length characters.
SCAN_INLINE int32_t ParseClientText(const char* text, size_t length)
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

// The client field as the lookup reads it: what a copy to its buffer keeps.
SCAN_INLINE int32_t ClientOf(FieldSpan span)
{
    return ParseClientText(span.at, span.length);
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

SCAN_INLINE bool Answers(const PairSpans& pair, const LookupTarget& target, PairMatch* match)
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

// Tests the pairs that follow where the reader's buffer holds them, as long
// as they are short pairs that need none of the byte-wise rules. True: the
// first that answers, in pair (valid until the next read); false: the next
// pair is to be read line by line.
bool TestShortPairs(IniLineReader* reader, const LookupTarget& target, PlainPair* pair, PairMatch* match);

// The reader's buffer, for the in-place test: refills it once it is used
// up (false at the end of the file), and where the next 0x1A or zero byte
// lies at or after the reader's position.
bool IniFillBuffer(IniLineReader* reader);
size_t IniNextStop(IniLineReader* reader);

#endif
