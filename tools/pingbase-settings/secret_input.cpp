#include "secret_input.h"

#include "console.h"
#include "crypto.h"
#include "terminal.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <unistd.h>

namespace {

// Standard input is read from its descriptor into this buffer, never
// through stdio, whose buffer would keep the secrets it passed on. Bytes
// are wiped once their line is taken, the rest when the program ends.
struct InputBuffer {
    unsigned char bytes[4096];
    size_t wiped = 0;   // bytes before this are wiped
    size_t next = 0;    // the next byte to take
    size_t end = 0;
    bool ended = false;
    int error = 0;   // errno of a read that failed, 0 at a plain end
    ~InputBuffer() { SecureWipe(bytes, sizeof bytes); }

    void WipeTaken()
    {
        SecureWipe(bytes + wiped, next - wiped);
        wiped = next;
    }

    // The next byte, or -1 at the end of the input (or a read error).
    int Take()
    {
        if (next == end) {
            WipeTaken();
            wiped = next = end = 0;
            if (ended)
                return -1;
            // read is the C runtime's _read on Windows, where no signal interrupts it.
            long got;
            do
                got = static_cast<long>(read(0, bytes, sizeof bytes));
            while (got < 0 && errno == EINTR);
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
