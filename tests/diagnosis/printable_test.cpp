// The display rules for foreign text, and the recognition of a message
// that quotes the password, on texts made by hand.
#include "printable.h"

#include <gtest/gtest.h>

#include <string>

TEST(Printable, EachRuleOnItsBounds)
{
    const struct {
        const char* why;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain ASCII and a backslash stay", "a b\\c", "a b\\c"},
        {"line ends by name", "a\nb\rc", "a\\nb\\rc"},
        {"the first and the last control byte below the blank in hex", "\x01|\x1F", "\\x01|\\x1F"},
        {"the blank is not a control byte", " a b ", " a b "},
        {"line ends and other control bytes", "a\r\nb\tc\x7F", "a\\r\\nb\\x09c\\x7F"},
        {"two-, three- and four-byte UTF-8 stay", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"the first C1 control", "\xC2\x80", "\\u0080"},
        {"the last C1 control and the first character after them", "\xC2\x9F\xC2\xA0", "\\u009F\xC2\xA0"},
        {"the Arabic letter mark and the two marks", "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", "\\u061C\\u200E\\u200F"},
        {"the characters beside the escaped ranges stay", "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"a Latin-1 byte", "f\xFCr", "f\\xFCr"},
        {"a lone continuation byte", "\x80", "\\x80"},
        {"a lead byte before the end", "a\xC3", "a\\xC3"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"the largest code point stays", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"the first four-byte code point stays", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"U+FFFF in four bytes is overlong", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
        {"U+07FF in three bytes is overlong, U+0800 stays", "\xE0\x9F\xBF|\xE0\xA0\x80", "\\xE0\\x9F\\xBF|\xE0\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Printable(c.text.c_str()), c.shown);
    }
}

// For json, which escapes line breaks itself: only LF, CR and TAB are kept;
// every other rule holds.
TEST(Printable, KeepingLinesKeepsOnlyTheLineBreaksAndTabs)
{
    EXPECT_EQ(PrintableKeepingLines("a\nb\tc\r\n"), "a\nb\tc\r\n");
    EXPECT_EQ(PrintableKeepingLines("\x01\x7F\xE2\x80\xAE\xC2\x85" "f\xFC" "r"), "\\x01\\x7F\\u202E\\u0085f\\xFCr");
}

TEST(Printable, SqlStateIsFiveDigitsOrCapitalsElseEscaped)
{
    EXPECT_EQ(PrintableSqlState("08S01"), "08S01");
    EXPECT_EQ(PrintableSqlState("HYT00"), "HYT00");
    EXPECT_EQ(PrintableSqlState("hy000"), "\\x68\\x79000");
    // The neighbours of the digits and capitals.
    EXPECT_EQ(PrintableSqlState("/09:@AZ["), "\\x2F09\\x3A\\x40AZ\\x5B");
    EXPECT_EQ(PrintableSqlState("A\"\n}\\"), "A\\x22\\x0A\\x7D\\x5C");
    EXPECT_EQ(PrintableSqlState("\xFF\xFE|x\n"), "\\xFF\\xFE\\x7C\\x78\\x0A");
}
