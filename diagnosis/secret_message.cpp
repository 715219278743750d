#include "secret_message.h"

#include "crypto.h"
#include "data_source.h"
#include "stored_text.h"

#include <cstring>

const char kMessageWithheld[] = "the driver's message is withheld: it contains the password";
const char kMessageWithheldShortPassword[] =
    "the driver's message is withheld: the password has fewer than 8 characters";

namespace {

// The longest character of UTF-8, in bytes.
const size_t kLongestCharacter = 4;

// Drivers cut their own messages too, at a size of their own: psqlODBC at
// 512 bytes (522 with unixODBC's "[unixODBC]" before them). A message this
// long may end inside the password whatever our buffer held.
const size_t kDriverCutLength = 500;

// Whether the bytes [at, at + length) of text lie inside an occurrence of
// one of the values.
bool InsideAValue(const std::string& text, size_t at, size_t length, const std::vector<std::string>& values)
{
    for (const std::string& value : values) {
        if (value.size() < length)
            continue;
        const size_t first = at + length >= value.size() ? at + length - value.size() : 0;
        for (size_t start = first; start <= at; ++start)
            if (text.compare(start, value.size(), value) == 0)
                return true;
    }
    return false;
}

// Whether the password occurs in text other than inside the values.
bool OccursOutside(const std::string& text, const std::string& password, const std::vector<std::string>& values)
{
    for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 1))
        if (!InsideAValue(text, at, password.size(), values))
            return true;
    return false;
}

// Where text's first at bytes end without a character's beginning: a cut
// there shows no partial character.
size_t WholeCharactersBefore(const std::string& text, size_t at)
{
    size_t start = at;
    while (start > 0 && at - start < kLongestCharacter - 1 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return at;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return start - 1 + length > at ? start - 1 : at;
}

// What a message of a long password may show: quoted is the password as
// the message would hold it, storedLength its stored text's length.
ShownMessage ShownForLongPassword(const char* text, size_t capacity, const std::string& quoted, size_t storedLength,
                                  const std::vector<std::string>& storedValues,
                                  const std::function<std::vector<std::string>()>& moreValues)
{
    // A password the code page cannot decode cannot be looked for.
    if (quoted.empty())
        return {true, kMessageWithheld};
    std::string message = text;
    std::vector<std::string> values;
    for (const std::string& value : storedValues)
        values.push_back(Utf8FromStoredText(value));
    if (OccursOutside(message, quoted, values)) {
        for (const std::string& more : moreValues())
            values.push_back(more);
        if (OccursOutside(message, quoted, values))
            return {true, kMessageWithheld};
    }
    // Its end may hold the password's beginning. The cut depends on the
    // stored length only (the most bytes its text can take in the message),
    // so that it tells nothing of the characters; a message may have been
    // cut up to a character's length short of its buffer, at a character's
    // start, and is cut there again.
    if (message.size() >= kDriverCutLength || (capacity > 0 && message.size() + kLongestCharacter >= capacity)) {
        const size_t cut = MostUtf8BytesPerStoredByte() * storedLength - 1;
        message.erase(WholeCharactersBefore(message, message.size() > cut ? message.size() - cut : 0));
    }
    return {false, message};
}

} // namespace

ShownMessage MessageToShow(const char* text, size_t capacity, const std::string& password,
                           const std::vector<std::string>& values,
                           const std::function<std::vector<std::string>()>& moreValues)
{
    // An empty password is told by its length: nothing to withhold.
    if (password.empty())
        return {false, text};
    // The stored text's length: what the report shows of it already.
    if (password.size() < SHORT_PASSWORD_LENGTH)
        return {true, kMessageWithheldShortPassword};
    std::string quoted;
    Utf8FromStoredSecret(password, &quoted);
    const ShownMessage shown = ShownForLongPassword(text, capacity, quoted, password.size(), values, moreValues);
    WipeString(&quoted);
    return shown;
}

std::vector<std::string> ServerAddressValues(const std::string& dataSource)
{
    std::vector<std::string> values;
    const std::string name = Utf8FromStoredText(dataSource);
    for (const char* key : {"Servername", "Server", "Host"}) {
        const std::string value = DataSourceSetting(name, key);
        if (!value.empty())
            values.push_back(value);
    }
    return values;
}
