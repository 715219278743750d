#include "secret_message.h"

#include "data_source.h"

#include <cstring>

const char kMessageWithheld[] = "the driver's message is withheld: it contains the password";
const char kMessageWithheldShortPassword[] =
    "the driver's message is withheld: the password has fewer than 8 characters";

namespace {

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

} // namespace

ShownMessage MessageToShow(const char* text, size_t capacity, const std::string& password,
                           const std::vector<std::string>& values,
                           const std::function<std::vector<std::string>()>& moreValues)
{
    // An empty password is told by its length: nothing to withhold.
    if (password.empty())
        return {false, text};
    if (password.size() < SHORT_PASSWORD_LENGTH)
        return {true, kMessageWithheldShortPassword};
    std::string message = text;
    if (OccursOutside(message, password, values)) {
        std::vector<std::string> all = values;
        for (const std::string& more : moreValues())
            all.push_back(more);
        if (OccursOutside(message, password, all))
            return {true, kMessageWithheld};
    }
    // Its end may hold the password's beginning.
    if (capacity > 0 && message.size() + 1 >= capacity)
        message.erase(message.size() > password.size() - 1 ? message.size() - (password.size() - 1) : 0);
    return {false, message};
}

std::vector<std::string> ServerAddressValues(const std::string& dataSource)
{
    std::vector<std::string> values;
    for (const char* key : {"Servername", "Server", "Host"}) {
        const std::string value = DataSourceSetting(dataSource, key);
        if (!value.empty())
            values.push_back(value);
    }
    return values;
}
