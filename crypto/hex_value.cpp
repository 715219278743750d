#include "crypto.h"

#include <cstring>

void HexToBytes(const char* text, int32_t digitCount, unsigned char* out)
{
    // Anything but "A".."F" takes the digit rule, lower case included, as
    // the stored files have always been read.
    for (int32_t i = 0; i + 1 < digitCount; i += 2) {
        const int high = static_cast<unsigned char>(text[i]);
        const int low = static_cast<unsigned char>(text[i + 1]);
        const int hv = (high >= 'A' && high <= 'F') ? high - 55 : high - 48;
        const int lv = (low >= 'A' && low <= 'F') ? low - 55 : low - 48;
        out[i / 2] = static_cast<unsigned char>((hv * 16 + lv) & 0xFF);
    }
}

static uint32_t LoadLittleEndian(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8)
        | (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

static void StoreLittleEndian(uint32_t w, unsigned char* b)
{
    b[0] = static_cast<unsigned char>(w);
    b[1] = static_cast<unsigned char>(w >> 8);
    b[2] = static_cast<unsigned char>(w >> 16);
    b[3] = static_cast<unsigned char>(w >> 24);
}

size_t DecryptedBufferSize(size_t hexLength)
{
    return 8 * ((hexLength + 15) / 16) + 1;
}

// The key text whose schedule is kept (nullptr: none), and whether the
// context holds it now.
static const char* keptKeyText = nullptr;
static bool keptKeyed = false;

void KeepKeySchedule(const char* keyText)
{
    WipeKeySchedule();
    keptKeyText = keyText;
}

void WipeKeySchedule()
{
    keptKeyText = nullptr;
    keptKeyed = false;
    SecureWipe(&BlowfishProcessContext, sizeof BlowfishProcessContext);
}

static void KeyContext(BlowfishContext* ctx, const char* keyText)
{
    BlowfishInit(ctx, reinterpret_cast<const unsigned char*>(keyText),
                 static_cast<int32_t>(std::strlen(keyText)));
}

int32_t DecryptHexValue(const char* hexText, unsigned char* out, const char* keyText)
{
    BlowfishContext* ctx = &BlowfishProcessContext;
    // The key schedule is 521 block encryptions, the values a block or three:
    // a kept schedule is made once for all the values of a lookup run.
    const bool kept = keptKeyText != nullptr && keyText == keptKeyText;
    if (!kept || !keptKeyed)
        KeyContext(ctx, keyText);
    keptKeyed = kept;

    // Only whole groups: a partial last group has no bytes of its own and
    // decoding it would read past the text.
    const size_t length = std::strlen(hexText);
    const size_t blocks = length / 16;
    unsigned char b[8];
    uint32_t L = 0;
    uint32_t R = 0;
    for (size_t n = 0; n < blocks; ++n) {
        HexToBytes(hexText + 16 * n, 16, b);
        L = LoadLittleEndian(b);
        R = LoadLittleEndian(b + 4);
        BlowfishDecrypt(ctx, &L, &R);
        StoreLittleEndian(L, out + 8 * n);
        StoreLittleEndian(R, out + 8 * n + 4);
    }
    out[8 * blocks] = 0;

    SecureWipe(b, sizeof b);
    SecureWipe(&L, sizeof L);
    SecureWipe(&R, sizeof R);
    if (!kept)
        SecureWipe(ctx, sizeof *ctx);
    return 1;
}

void EncryptHexValue(const unsigned char* plain, size_t plainLength, char* hexOut, const char* keyText)
{
    static const char digits[] = "0123456789ABCDEF";
    BlowfishContext* ctx = &BlowfishProcessContext;
    // Never with a kept schedule: the context is keyed afresh, and wiped after.
    keptKeyed = false;
    KeyContext(ctx, keyText);

    const size_t blocks = (plainLength + 7) / 8;
    unsigned char b[8];
    uint32_t L = 0;
    uint32_t R = 0;
    for (size_t n = 0; n < blocks; ++n) {
        std::memset(b, 0, sizeof b);
        const size_t take = plainLength - 8 * n < 8 ? plainLength - 8 * n : 8;
        std::memcpy(b, plain + 8 * n, take);
        L = LoadLittleEndian(b);
        R = LoadLittleEndian(b + 4);
        BlowfishEncrypt(ctx, &L, &R);
        StoreLittleEndian(L, b);
        StoreLittleEndian(R, b + 4);
        for (int k = 0; k < 8; ++k) {
            hexOut[16 * n + 2 * k] = digits[b[k] >> 4];
            hexOut[16 * n + 2 * k + 1] = digits[b[k] & 0x0F];
        }
    }
    hexOut[16 * blocks] = 0;

    SecureWipe(b, sizeof b);
    SecureWipe(&L, sizeof L);
    SecureWipe(&R, sizeof R);
    SecureWipe(ctx, sizeof *ctx);
}
