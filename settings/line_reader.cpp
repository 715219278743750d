// Reading a settings file line by line, with the text-mode rules applied
// here rather than by the C library, so that every platform reads a file
// the same way: CR directly before LF dropped, a lone CR kept, 0x1A ends
// the file. This is the reference path of the reader.
#include "internal.h"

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
    reader->nextReturn = IniByteMark{0, 0};
    reader->nextSubstitute = IniByteMark{0, 0};
    reader->nextZero = IniByteMark{0, 0};
}

bool IniFillBuffer(IniLineReader* reader)
{
    if (reader->position < reader->length)
        return true;
    reader->length = std::fread(reader->buffer, 1, INI_READ_SIZE, reader->file);
    reader->position = 0;
    reader->nextReturn.known = 0;
    reader->nextSubstitute.known = 0;
    reader->nextZero.known = 0;
    if (reader->length == 0) {
        if (std::ferror(reader->file))
            reader->readError = 1;
        return false;
    }
    return true;
}

static int RawByte(IniLineReader* reader)
{
    if (!IniFillBuffer(reader))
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

// Where the next byte ch lies at or after the reader's position. Each byte
// has a mark of its own: a search for several at once would, with one of
// them in every line, search the rest of the buffer for the others anew on
// every line.
static SCAN_INLINE size_t NextOf(IniLineReader* reader, IniByteMark* mark, char ch)
{
    if (!mark->known || mark->at < reader->position) {
        const unsigned char* start = reader->buffer + reader->position;
        const void* at = std::memchr(start, ch, reader->length - reader->position);
        mark->at = at ? static_cast<size_t>(static_cast<const unsigned char*>(at) - reader->buffer) : reader->length;
        mark->known = 1;
    }
    return mark->at;
}

static SCAN_INLINE size_t Earlier(size_t a, size_t b)
{
    return a < b ? a : b;
}

// The in-place test takes CR LF itself but leaves these to the byte-wise rules.
size_t IniNextStop(IniLineReader* reader)
{
    return Earlier(NextOf(reader, &reader->nextSubstitute, 0x1A), NextOf(reader, &reader->nextZero, '\0'));
}

// The next byte that needs the byte-wise rules: a CR or 0x1A (a zero byte
// is kept as it is, so the copy of a line may take it).
static SCAN_INLINE size_t NextSpecial(IniLineReader* reader)
{
    return Earlier(NextOf(reader, &reader->nextReturn, '\r'), NextOf(reader, &reader->nextSubstitute, 0x1A));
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
