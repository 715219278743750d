#include "crypto.h"

#include <cstring>

BlowfishContext BlowfishProcessContext;

uint32_t BlowfishF(const BlowfishContext* ctx, uint32_t x)
{
    const uint32_t a = (x >> 24) & 0xFF;
    const uint32_t b = (x >> 16) & 0xFF;
    const uint32_t c = (x >> 8) & 0xFF;
    const uint32_t d = x & 0xFF;
    return ((ctx->S[0][a] + ctx->S[1][b]) ^ ctx->S[2][c]) + ctx->S[3][d];
}

void BlowfishEncrypt(const BlowfishContext* ctx, uint32_t* L, uint32_t* R)
{
    uint32_t l = *L;
    uint32_t r = *R;
    for (int i = 0; i < 16; ++i) {
        l ^= ctx->P[i];
        r ^= BlowfishF(ctx, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    const uint32_t t = l;   // undo the last swap
    l = r;
    r = t;
    r ^= ctx->P[16];
    l ^= ctx->P[17];
    *L = l;
    *R = r;
}

void BlowfishDecrypt(const BlowfishContext* ctx, uint32_t* L, uint32_t* R)
{
    uint32_t l = *L;
    uint32_t r = *R;
    for (int i = 17; i >= 2; --i) {
        l ^= ctx->P[i];
        r ^= BlowfishF(ctx, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    const uint32_t t = l;
    l = r;
    r = t;
    r ^= ctx->P[1];
    l ^= ctx->P[0];
    *L = l;
    *R = r;
}

void BlowfishInit(BlowfishContext* ctx, const unsigned char* keyBytes, int32_t keyLength)
{
    std::memcpy(ctx->S, BlowfishInitialS, sizeof ctx->S);

    // An empty key contributes the word 0 everywhere.
    int32_t j = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        if (keyLength > 0) {
            for (int k = 0; k < 4; ++k) {
                word = (word << 8) | keyBytes[j];
                if (++j >= keyLength)
                    j = 0;
            }
        }
        ctx->P[i] = BlowfishInitialP[i] ^ word;
    }

    uint32_t L = 0;
    uint32_t R = 0;
    for (int i = 0; i < 18; i += 2) {
        BlowfishEncrypt(ctx, &L, &R);
        ctx->P[i] = L;
        ctx->P[i + 1] = R;
    }
    for (int box = 0; box < 4; ++box) {
        for (int k = 0; k < 256; k += 2) {
            BlowfishEncrypt(ctx, &L, &R);
            ctx->S[box][k] = L;
            ctx->S[box][k + 1] = R;
        }
    }
    SecureWipe(&L, sizeof L);
    SecureWipe(&R, sizeof R);
}
