#include "secret_input.h"

#include "console.h"
#include "crypto.h"
#include "terminal.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <unistd.h>

namespace {

// U+FFFD, for a surrogate without its other half.
const char16_t kReplacement = 0xFFFD;

size_t PutUtf8(unsigned long codePoint, unsigned char* out)
{
    if (codePoint < 0x80) {
        out[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | codePoint >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | codePoint >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | codePoint >> 18);
    out[1] = static_cast<unsigned char>(0x80 | (codePoint >> 12 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (codePoint >> 6 & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 4;
}

bool HighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool LowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The console's end of input, as the C runtime's text mode takes it: Ctrl-Z.
const char16_t kConsoleEnd = 0x1A;

// Standard input is read from its descriptor (a console: its UTF-16 units,
// as UTF-8) into this buffer, never through stdio, whose buffer would keep
// the secrets it passed on. Bytes are wiped once their line is taken, the
// rest when the program ends; units as soon as they are bytes.
struct InputBuffer {
    unsigned char bytes[4096];
    char16_t units[(sizeof bytes - 3) / 3];   // UTF-8 takes at most three bytes a unit, and a pair's rest
    char16_t pending = 0;   // a high surrogate whose low one is still to come
    size_t wiped = 0;   // bytes before this are wiped
    size_t next = 0;    // the next byte to take
    size_t end = 0;
    bool ended = false;
    bool consoleEnded = false;   // Ctrl-Z typed: the bytes before it are the last
    int error = 0;   // errno of a read that failed, 0 at a plain end
    ~InputBuffer()
    {
        SecureWipe(bytes, sizeof bytes);
        SecureWipe(units, sizeof units);
        SecureWipe(&pending, sizeof pending);
    }

    void WipeTaken()
    {
        SecureWipe(bytes + wiped, next - wiped);
        wiped = next;
    }

    // The next bytes into the buffer: their number, 0 at the end of the
    // input, -1 for a read that failed (errno set).
    long Read()
    {
        for (;;) {
            if (consoleEnded)
                return 0;
            size_t count = 0;
            const ConsoleRead console = ReadConsoleUnits(units, sizeof units / sizeof units[0], &count);
            if (console == ConsoleRead::NotAConsole) {
                // read is the C runtime's _read on Windows, where no signal interrupts it.
                long got;
                do
                    got = static_cast<long>(read(0, bytes, sizeof bytes));
                while (got < 0 && errno == EINTR);
                return got;
            }
            if (console == ConsoleRead::Failed) {
                errno = EIO;
                return -1;
            }
            size_t typed = 0;
            while (typed < count && units[typed] != kConsoleEnd)
                ++typed;
            consoleEnded = typed < count || count == 0;
            const size_t got = Utf8FromConsoleUnits(units, typed, consoleEnded, &pending, bytes);
            SecureWipe(units, count * sizeof units[0]);
            // A read of a lone high surrogate gives no byte yet.
            if (got > 0 || consoleEnded)
                return static_cast<long>(got);
        }
    }

    // The next byte, or -1 at the end of the input (or a read error).
    int Take()
    {
        if (next == end) {
            WipeTaken();
            wiped = next = end = 0;
            if (ended)
                return -1;
            const long got = Read();
            if (got <= 0) {
                ended = true;
                if (got < 0)
                    error = errno != 0 ? errno : EIO;
                return -1;
            }
            end = static_cast<size_t>(got);
        }
        return bytes[next++];
    }
};

InputBuffer input;

} // namespace

size_t Utf8FromConsoleUnits(const char16_t* units, size_t count, bool last, char16_t* pending, unsigned char* out)
{
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (*pending != 0 && LowSurrogate(unit)) {
            written += PutUtf8(0x10000 + ((static_cast<unsigned long>(*pending) - 0xD800) << 10) + (unit - 0xDC00),
                               out + written);
            *pending = 0;
            continue;
        }
        if (*pending != 0)
            written += PutUtf8(kReplacement, out + written);
        *pending = 0;
        if (HighSurrogate(unit))
            *pending = unit;
        else
            written += PutUtf8(LowSurrogate(unit) ? kReplacement : unit, out + written);
    }
    // At the end of the input a high surrogate gets no low one.
    if (last && *pending != 0) {
        written += PutUtf8(kReplacement, out + written);
        *pending = 0;
    }
    return written;
}

int SecretInputError()
{
    return input.error;
}

bool ReadSecretLine(std::string* line)
{
    WipeString(line);
    if (line->capacity() < 256)
        line->reserve(256);   // still empty: nothing is left behind
    int c;
    bool any = false;
    while ((c = input.Take()) >= 0) {
        any = true;
        if (c == '\n')
            break;
        if (line->size() == line->capacity()) {
            std::string bigger;
            bigger.reserve(2 * line->capacity());
            bigger.assign(*line);
            WipeString(line);
            line->swap(bigger);
        }
        line->push_back(static_cast<char>(c));
    }
    input.WipeTaken();
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any;
}

void WarnOfTrailingBlank(const std::string& secret, const std::string& what)
{
    if (secret.empty() || (secret.back() != ' ' && secret.back() != '\t') || StdinIsTerminal())
        return;
    PrintUtf8(stderr,
                 "pingbase-settings: warning: %s ends with a blank, which is kept as part of it; in a batch file "
                 "\"echo Secret | ...\" sends the blank before the pipe: write \"echo Secret| ...\" or "
                 "\"<nul set /p =Secret| ...\"\n",
                 what.c_str());
}
