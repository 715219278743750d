// The field rules of a pair of lines: where the section, client, key and
// value of a heading and a record line begin and end, and the copies into
// the fixed-size fields, cut where a field would overflow.
#include "internal.h"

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

static void CopySpan(FieldSpan span, char* dest, size_t destSize)
{
    if (destSize == 0)
        return;
    std::memcpy(dest, span.at, span.copied);
    dest[span.copied] = '\0';
}

void CopySubstring(const char* text, int32_t start, int32_t length, char* dest, size_t destSize)
{
    CopySpan(SpanOf(text, static_cast<int32_t>(std::strlen(text)), start, length, destSize), dest, destSize);
}

static int32_t IndexOf(const char* text, size_t from, size_t length, char ch)
{
    const void* at = std::memchr(text + from, ch, length - from);
    return at ? static_cast<int32_t>(static_cast<const char*>(at) - text) : -1;
}

LineMarks MarkLine(const char* text, size_t length)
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

PairSpans MarkPair(const char* heading, const LineMarks& h, const char* record, const LineMarks& r)
{
    PairSpans pair;
    pair.section = SpanOf(heading, h.length, h.first + 1, h.second - h.first - 1, INI_FIELD_SIZE);
    pair.client = FieldSpan{record, 0, 0, false};
    if (r.first > 0)
        pair.client = SpanOf(record, r.length, 0, r.first, INI_CLIENT_TEXT_SIZE);
    pair.key = SpanOf(record, r.length, r.first + 1, r.second - r.first - 1, INI_FIELD_SIZE);
    return pair;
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
