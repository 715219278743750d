#include "crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

uint32_t BigEndian(const std::vector<unsigned char>& b, size_t at)
{
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's published vectors: the ECB set, then the set_key set
// (key lengths 1 to 24 over the data FEDCBA9876543210). Halves big-endian.
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
    {"F0E1D2C3B4", "FEDCBA9876543210", "B39E44481BDB1E6E"},
    {"F0E1D2C3B4A5", "FEDCBA9876543210", "9457AA83B1928C0D"},
    {"F0E1D2C3B4A596", "FEDCBA9876543210", "8BB77032F960629D"},
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
    {"F0E1D2C3B4A596877869", "FEDCBA9876543210", "122BA70B3AB64AE0"},
    {"F0E1D2C3B4A5968778695A", "FEDCBA9876543210", "3A833C9AFFC537F6"},
    {"F0E1D2C3B4A5968778695A4B", "FEDCBA9876543210", "9409DA87A90F6BF2"},
    {"F0E1D2C3B4A5968778695A4B3C", "FEDCBA9876543210", "884F80625060B8B4"},
    {"F0E1D2C3B4A5968778695A4B3C2D", "FEDCBA9876543210", "1F85031C19E11968"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E", "FEDCBA9876543210", "79D9373A714CA34F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F00", "FEDCBA9876543210", "03429E838CE2D14B"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011", "FEDCBA9876543210", "A4299E27469FF67B"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F001122", "FEDCBA9876543210", "AFD5AED1C1BC96A8"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F00112233", "FEDCBA9876543210", "10851C0E3858DA9F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344", "FEDCBA9876543210", "E6F51ED79B9DB21F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F001122334455", "FEDCBA9876543210", "64A6E14AFD36B46F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F00112233445566", "FEDCBA9876543210", "80C7D7D45A5479AD"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

BlowfishContext Keyed(const std::vector<unsigned char>& key)
{
    BlowfishContext ctx;
    BlowfishInit(&ctx, key.data(), static_cast<int32_t>(key.size()));
    return ctx;
}

bool SameContext(const BlowfishContext& a, const BlowfishContext& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(Blowfish, PublishedVectorsWithBigEndianHalves)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(std::string("key ") + v.key + " plain " + v.plain);
        const BlowfishContext ctx = Keyed(FromHex(v.key));
        const auto plain = FromHex(v.plain);
        const auto cipher = FromHex(v.cipher);
        uint32_t L = BigEndian(plain, 0), R = BigEndian(plain, 4);
        BlowfishEncrypt(&ctx, &L, &R);
        EXPECT_EQ(L, BigEndian(cipher, 0));
        EXPECT_EQ(R, BigEndian(cipher, 4));
        BlowfishDecrypt(&ctx, &L, &R);
        EXPECT_EQ(L, BigEndian(plain, 0));
        EXPECT_EQ(R, BigEndian(plain, 4));
    }
}

TEST(Blowfish, TablesAreThoseOfPi)
{
    EXPECT_EQ(BlowfishInitialP[0], 0x243F6A88u);
    EXPECT_EQ(BlowfishInitialP[1], 0x85A308D3u);
    EXPECT_EQ(BlowfishInitialP[17], 0x8979FB1Bu);
    EXPECT_EQ(BlowfishInitialS[0][0], 0xD1310BA6u);
    EXPECT_EQ(BlowfishInitialS[3][255], 0x3AC372E6u);
}

TEST(Blowfish, DecryptionInvertsEncryptionForRandomKeysAndBlocks)
{
    std::mt19937 random(20261218);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> key(random() % 90);
        for (auto& b : key)
            b = static_cast<unsigned char>(random());
        const BlowfishContext ctx = Keyed(key);
        const uint32_t L0 = random(), R0 = random();
        uint32_t L = L0, R = R0;
        BlowfishEncrypt(&ctx, &L, &R);
        EXPECT_FALSE(L == L0 && R == R0);
        BlowfishDecrypt(&ctx, &L, &R);
        EXPECT_EQ(L, L0);
        EXPECT_EQ(R, R0);
    }
}

TEST(Blowfish, KeyOfOneByteRepeatsIt)
{
    EXPECT_TRUE(SameContext(Keyed({0x5A}), Keyed(std::vector<unsigned char>(72, 0x5A))));
}

TEST(Blowfish, OnlyTheFirst72KeyBytesCount)
{
    std::vector<unsigned char> key(72);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(i * 7 + 1);
    std::vector<unsigned char> longer = key;
    longer.insert(longer.end(), {0x01, 0x02, 0x03, 0xFF});
    EXPECT_TRUE(SameContext(Keyed(key), Keyed(longer)));
    std::vector<unsigned char> shorter(key.begin(), key.end() - 1);
    EXPECT_FALSE(SameContext(Keyed(key), Keyed(shorter)));
}

TEST(Blowfish, HighKeyBytesAreUnsigned)
{
    // 0x80 taken as a signed char would spill ones into the other bytes of
    // the word; as 128 it equals the key written out in 72 bytes.
    std::vector<unsigned char> written(72);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = (i % 2 == 0) ? 0x80 : 0x01;
    EXPECT_TRUE(SameContext(Keyed({0x80, 0x01}), Keyed(written)));
    uint32_t L = 0xFEDCBA98, R = 0x76543210;
    const BlowfishContext ctx = Keyed({0xF0});
    BlowfishEncrypt(&ctx, &L, &R);
    EXPECT_EQ(L, 0xF9AD597Cu);
    EXPECT_EQ(R, 0x49DB005Eu);
}

TEST(Blowfish, EmptyKeyKeepsTheStandardSubkeysForTheSchedule)
{
    // The word 0 for every P[i]: the same as a key of one zero byte, and so
    // the published all-zero key's vector.
    BlowfishContext empty;
    BlowfishInit(&empty, nullptr, 0);
    EXPECT_TRUE(SameContext(empty, Keyed({0x00})));
    uint32_t L = 0, R = 0;
    BlowfishEncrypt(&empty, &L, &R);
    EXPECT_EQ(L, 0x4EF99745u);
    EXPECT_EQ(R, 0x6198DD78u);
}
