#include "crypto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Decrypt(const std::string& hex, const char* key = "WALDKUP")
{
    // Exactly the size the decryption may write, so that AddressSanitizer
    // sees any byte beyond it.
    std::vector<unsigned char> out(DecryptedBufferSize(hex.size()));
    EXPECT_EQ(DecryptHexValue(hex.c_str(), out.data(), key), 1);
    return reinterpret_cast<const char*>(out.data());
}

bool ContextIsWiped()
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&BlowfishProcessContext);
    for (size_t i = 0; i < sizeof BlowfishProcessContext; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

struct Case {
    const char* hex;
    const char* plain;
    const char* why;
};

const Case kCases[] = {
    {"5541EB9E8A098600", "p1", "known answer, computed outside the project"},
    {"C998CE18D30754BC", "exactly8", "eight characters fill the block; the terminator comes after it"},
    {"1708BEA8E32437838CD0B882997E9258CFECCB812F094419", "a much longer value here", "three blocks"},
    {"", "", "an empty value still decrypts to the empty text"},
    {"5541EB9E8A098600ABC", "p1", "a trailing partial group is ignored"},
    {"ABCDEF0123", "", "a value of only a partial group gives the empty text"},
    {"5541EB9E8A09860", "", "fifteen digits: no whole group"},
};

} // namespace

TEST(StoredValue, Cases)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Decrypt(c.hex), c.plain);
        EXPECT_TRUE(ContextIsWiped());
    }
}

// A kept schedule gives every value as a fresh one does, holds the context
// keyed only until it is wiped, and yields to any other key text.
TEST(StoredValue, KeptKeyScheduleDecryptsAsAFreshOneAndIsWipedAtTheEnd)
{
    static const char kKey[] = "WALDKUP";
    static const char kOtherKey[] = "another key";
    KeepKeySchedule(kKey);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Decrypt(c.hex, kKey), c.plain);
        EXPECT_FALSE(ContextIsWiped());
    }
    // Another key text (the same text at another address included) is keyed
    // afresh and wiped after; the kept one is keyed again when it is next used.
    EXPECT_NE(Decrypt("5541EB9E8A098600", kOtherKey), "p1");
    EXPECT_TRUE(ContextIsWiped());
    const std::string sameText = kKey;
    EXPECT_EQ(Decrypt("5541EB9E8A098600", sameText.c_str()), "p1");
    EXPECT_TRUE(ContextIsWiped());
    EXPECT_EQ(Decrypt("5541EB9E8A098600", kKey), "p1");
    // An encryption keys its own context.
    char hex[17];
    EncryptHexValue(reinterpret_cast<const unsigned char*>("p1"), 2, hex, kOtherKey);
    EXPECT_TRUE(ContextIsWiped());
    EXPECT_EQ(Decrypt("5541EB9E8A098600", kKey), "p1");
    WipeKeySchedule();
    EXPECT_TRUE(ContextIsWiped());
    // Nothing kept any more: each value wipes the context again.
    EXPECT_EQ(Decrypt("5541EB9E8A098600", kKey), "p1");
    EXPECT_TRUE(ContextIsWiped());
    WipeKeySchedule();
}

TEST(StoredValue, LowerCaseDigitsAreNotHexDigits)
{
    EXPECT_NE(Decrypt("5541eb9e8a098600"), "p1");
    unsigned char upper[1], lower[1];
    HexToBytes("AB", 2, upper);
    HexToBytes("ab", 2, lower);
    EXPECT_EQ(upper[0], 0xAB);
    // 'a' - 48 = 49 and 'b' - 48 = 50: 49 * 16 + 50 = 834, modulo 256 = 66
    EXPECT_EQ(lower[0], 66);
}

TEST(StoredValue, OnlyAToFTakeTheLetterRule)
{
    const struct {
        const char* why;
        const char* digits;
        unsigned char byte;
    } cases[] = {
        {"the letters at both ends of the rule", "AF", 0xAF},
        // 'G' - 48 = 23: 23 * 16 = 368, modulo 256 = 112; as a low digit 23
        {"G follows F and takes the digit rule, high", "G0", 112},
        {"G as the low digit", "0G", 23},
        // '@' - 48 = 16, just below 'A': 16 * 16 + 15 = 271, modulo 256 = 15
        {"@ comes before A and takes the digit rule", "@F", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        unsigned char out[1] = {0};
        HexToBytes(c.digits, 2, out);
        EXPECT_EQ(out[0], c.byte);
    }
}

TEST(StoredValue, HexToBytesHalvesTheCountAndWritesNothingBelowTwo)
{
    unsigned char out[3] = {0xEE, 0xEE, 0xEE};
    HexToBytes("7F", 1, out);
    EXPECT_EQ(out[0], 0xEE);
    HexToBytes("7F0A9", 5, out);
    EXPECT_EQ(out[0], 0x7F);
    EXPECT_EQ(out[1], 0x0A);
    EXPECT_EQ(out[2], 0xEE);
}

TEST(StoredValue, EncryptionIsTheInverseForEveryLength)
{
    for (size_t length = 0; length <= 96; ++length) {
        std::string plain;
        for (size_t i = 0; i < length; ++i)
            plain.push_back(static_cast<char>('!' + (i * 13) % 90));
        std::vector<char> hex(16 * ((length + 7) / 8) + 1);
        EncryptHexValue(reinterpret_cast<const unsigned char*>(plain.data()), length, hex.data(), "WALDKUP");
        EXPECT_EQ(std::strlen(hex.data()), 16 * ((length + 7) / 8));
        EXPECT_EQ(Decrypt(hex.data()), plain) << length;
        EXPECT_TRUE(ContextIsWiped());
    }
}

TEST(StoredValue, ALastPartialBlockIsPaddedWithZerosNotWithWhatFollows)
{
    for (size_t length = 1; length <= 40; ++length) {
        // The value, followed in memory by bytes that are not part of it.
        const size_t whole = 8 * ((length + 7) / 8);
        std::vector<unsigned char> plain(whole + 8, 0xFF);
        std::vector<unsigned char> padded(whole, 0);
        for (size_t i = 0; i < length; ++i)
            plain[i] = padded[i] = static_cast<unsigned char>('a' + i);
        // Filled, so that only the function's own terminator ends the text.
        std::vector<char> hex(2 * whole + 1, 'Z'), expected(2 * whole + 1);
        EncryptHexValue(plain.data(), length, hex.data(), "WALDKUP");
        EncryptHexValue(padded.data(), whole, expected.data(), "WALDKUP");
        ASSERT_EQ(hex[2 * whole], '\0') << length;
        EXPECT_STREQ(hex.data(), expected.data()) << length;
    }
}

TEST(StoredValue, KeySettingComesFromTheEnvironmentWhenSetAndNotEmpty)
{
    unsetenv("PINGBASE_KEY");
    EXPECT_STREQ(GetKeyText(), "WALDKUP");
    setenv("PINGBASE_KEY", "", 1);
    EXPECT_STREQ(GetKeyText(), "WALDKUP");
    setenv("PINGBASE_KEY", "another key", 1);
    EXPECT_STREQ(GetKeyText(), "another key");
    EXPECT_NE(Decrypt("5541EB9E8A098600", GetKeyText()), "p1");
    unsetenv("PINGBASE_KEY");
}

TEST(StoredValue, WipeClearsEveryByte)
{
    unsigned char secret[37];
    std::memset(secret, 0xA5, sizeof secret);
    SecureWipe(secret, sizeof secret);
    for (unsigned char b : secret)
        EXPECT_EQ(b, 0);
}

TEST(StoredValue, WipeOfOneByteClearsThatByteAlone)
{
    unsigned char bytes[3] = {0xA5, 0xA5, 0xA5};
    SecureWipe(bytes + 1, 1);
    EXPECT_EQ(bytes[0], 0xA5);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0xA5);
    SecureWipe(bytes, 0);
    EXPECT_EQ(bytes[0], 0xA5);
    // No buffer: nothing to wipe, whatever the size says.
    SecureWipe(nullptr, 8);
}
