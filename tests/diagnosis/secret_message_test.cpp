#include "secret_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MessageCase {
    const char* why;
    std::string text;
    size_t capacity;
    std::string password;
    std::vector<std::string> values;        // the user and the data source
    std::vector<std::string> moreValues;    // the server's address
    bool withheld;
    std::string shown;                      // what stands for the message
};

const std::string kShort = kMessageWithheldShortPassword;
const std::string kHolds = kMessageWithheld;
const std::string kRefused = "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password "
                             "authentication failed for user \"longuser1\"";

} // namespace

TEST(SecretMessage, TheRuleForEachCase)
{
    const std::vector<std::string> values = {"longuser1", "pg_dsn_long"};
    const std::vector<std::string> address = {"127.0.0.1"};
    const MessageCase cases[] = {
        // Under 8 characters the text is never compared: the same words for every short password.
        {"a short password that is not in the message", kRefused, 1000, "zq", values, address, true, kShort},
        {"a short password that is a digit of the address", kRefused, 1000, "1", values, address, true, kShort},
        {"seven characters", kRefused, 1000, "1234567", values, address, true, kShort},
        {"an empty password tells nothing", kRefused, 1000, "", values, address, false, kRefused},
        // From 8 on, it is looked for.
        {"eight characters not in the message", kRefused, 1000, "12345678", values, address, false, kRefused},
        {"quoted back by the server", "you sent S3cretPassw0rd! back", 1000, "S3cretPassw0rd!", values, address, true,
         kHolds},
        {"another case is another text", "you sent s3cretpassw0rd! back", 1000, "S3cretPassw0rd!", values, address,
         false, "you sent s3cretpassw0rd! back"},
        // Inside a value the report shows or masks, it is no answer.
        {"equal to the user", kRefused, 1000, "longuser1", values, address, false, kRefused},
        {"a part of the user", kRefused, 1000, "longuser", values, address, false, kRefused},
        {"equal to the data source", "data source pg_dsn_long refused", 1000, "pg_dsn_long", values, address, false,
         "data source pg_dsn_long refused"},
        {"a part of the address", kRefused, 1000, "27.0.0.1", values, address, false, kRefused},
        {"the user's text quoted back apart from the user", "you sent longuser1 for user \"longuser1\"", 1000,
         "longuser1", values, address, false, "you sent longuser1 for user \"longuser1\""},
        // A value inside the password covers nothing: the password around it is still the password.
        {"a password that holds the user", "you sent xlonguser1x for user \"longuser1\"", 1000, "xlonguser1x", values,
         address, true, kHolds},
        {"a password over the user's end", "user longuser1x", 1000, "longuser1x", values, address, true, kHolds},
        {"a part of the address, the address not known", kRefused, 1000, "27.0.0.1", values, {}, true, kHolds},
        // What remains (see secret_message.h): the driver's own words are not known, so this one is told.
        {"a word of the driver's own text", kRefused, 1000, "authentication", values, address, true, kHolds},
        // A message that filled its buffer loses the password's length less one at its end.
        {"a full buffer, cut inside the password", "12345678S3cretPa", 17, "S3cretPassw0rd!", {}, {}, false, "12"},
        {"a full buffer without it", "1234567890123456", 17, "abcdefgh", {}, {}, false, "123456789"},
        {"a buffer with room left", "1234567890123456", 21, "abcdefgh", {}, {}, false, "1234567890123456"},
        // Cut at a character's start, a message ends up to three bytes short of its buffer.
        {"three bytes short of a full buffer", "1234567890123456", 20, "abcdefgh", {}, {}, false, "123456789"},
        {"the cut inside a character keeps none of it", "12345678\xC3\xA4" "abcdef", 17, "abcdefgh", {}, {},
         false, "12345678"},
        {"the smallest lead of three bytes", "12345678\xE0\xA4\x85" "abcdef", 18, "abcdefgh", {}, {}, false,
         "12345678"},
        // A driver cuts its own messages (psqlODBC at 512 bytes): from 500 bytes on, one may end in the password.
        {"as long as a driver's cut", std::string(492, 'x') + "S3cretPa", 1000, "S3cretPassw0rd!", {}, {}, false,
         std::string(486, 'x')},
        {"shorter than a driver's cut", std::string(491, 'x') + "S3cretPa", 1000, "S3cretPassw0rd!", {}, {}, false,
         std::string(491, 'x') + "S3cretPa"},
        // The stored text's length, as the lookups show it: here the bytes as given.
        {"four characters of eight bytes", "you sent \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 1000,
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", values, address, true, kHolds},
        {"beyond ASCII, quoted back", "you sent Geheimnis-\xC3\xA4" "1 back", 1000, "Geheimnis-\xC3\xA4" "1", values,
         address, true, kHolds},
        {"a full buffer shorter than the cut", "123", 4, "abcdefgh", {}, {}, false, ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.why);
        const ShownMessage m =
            MessageToShow(c.text.c_str(), c.capacity, c.password, c.values, [&c]() { return c.moreValues; });
        EXPECT_EQ(m.withheld, c.withheld);
        EXPECT_EQ(m.text, c.shown);
    }
}

// The address is looked up only when the user and the data source do not
// cover every occurrence: its lookup may load a library.
TEST(SecretMessage, TheAddressIsAskedOnlyWhenNeeded)
{
    int asked = 0;
    const auto address = [&asked]() {
        ++asked;
        return std::vector<std::string>{"127.0.0.1"};
    };
    MessageToShow(kRefused.c_str(), 1000, "12345678", {"longuser1"}, address);
    MessageToShow(kRefused.c_str(), 1000, "longuser1", {"longuser1"}, address);
    MessageToShow(kRefused.c_str(), 1000, "1", {"longuser1"}, address);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(MessageToShow(kRefused.c_str(), 1000, "127.0.0.", {"longuser1"}, address).withheld);
    EXPECT_EQ(asked, 1);
}
