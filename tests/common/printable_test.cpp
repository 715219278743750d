// Texts from files and drivers on one line of the terminal.
#include "printable.h"

#include <gtest/gtest.h>

#include <string>

TEST(Printable, ControlBytesAreSpelledOutAndTheRestStays)
{
    const struct {
        const char* why;
        const char* text;
        const char* shown;
    } cases[] = {
        {"line ends by name", "a\nb\rc", "a\\nb\\rc"},
        {"the first and the last control byte in hex", "\x01|\x1F", "\\x01|\\x1F"},
        {"DEL is a control byte too", "x\x7F", "x\\x7F"},
        {"the blank is not a control byte", " a b ", " a b "},
        {"bytes above DEL stay, so that UTF-8 shows as it is", "\xC3\xA4~", "\xC3\xA4~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Printable(c.text), c.shown);
    }
}
