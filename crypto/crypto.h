// Value decryption: the Blowfish block cipher, the stored-value form of the
// settings file, the key setting and the wipe used for every secret.
#ifndef PINGBASE_CRYPTO_H
#define PINGBASE_CRYPTO_H

#include <cstddef>
#include <cstdint>
#include <string>

struct BlowfishContext {
    uint32_t P[18];
    uint32_t S[4][256];
};

// The standard initial tables (hexadecimal digits of pi).
extern const uint32_t BlowfishInitialP[18];
extern const uint32_t BlowfishInitialS[4][256];

// The one context the tool keys for each stored value; all zero between
// values, except while KeepKeySchedule holds it keyed.
extern BlowfishContext BlowfishProcessContext;

void BlowfishInit(BlowfishContext* ctx, const unsigned char* keyBytes, int32_t keyLength);
void BlowfishEncrypt(const BlowfishContext* ctx, uint32_t* L, uint32_t* R);
void BlowfishDecrypt(const BlowfishContext* ctx, uint32_t* L, uint32_t* R);
uint32_t BlowfishF(const BlowfishContext* ctx, uint32_t x);

// Overwrites the bytes in a way the optimiser must keep, even when the
// buffer is never read again.
void SecureWipe(void* data, size_t size);

// Wipes the text's bytes and leaves it empty.
void WipeString(std::string* text);

// Stored values: upper-case hex, 16 digits per block, halves little-endian.
void HexToBytes(const char* text, int32_t digitCount, unsigned char* out);

// out needs 8 bytes for every started group of 16 digits plus one; only whole
// groups are decoded, a trailing partial group is ignored.
int32_t DecryptHexValue(const char* hexText, unsigned char* out, const char* keyText);

// For a caller that decrypts several values with one key text: until
// WipeKeySchedule, DecryptHexValue with exactly this keyText (the same
// pointer, its text unchanged) keys the context once and keeps it keyed
// between values; any other key text is keyed afresh as always.
// WipeKeySchedule wipes the context; it is safe when nothing is kept.
void KeepKeySchedule(const char* keyText);
void WipeKeySchedule();

// Size that DecryptHexValue's out must have for a text of that length.
size_t DecryptedBufferSize(size_t hexLength);

// The inverse, for the tools that write settings files: plainLength bytes are
// zero-padded to whole blocks (no extra block for an exact multiple of 8) and
// written as upper-case hex with a terminator. hexOut needs
// 2 * 8 * ceil(plainLength / 8) + 1 bytes.
void EncryptHexValue(const unsigned char* plain, size_t plainLength, char* hexOut, const char* keyText);

// The key text: PINGBASE_KEY when set and not empty, else the built-in default.
const char* GetKeyText();

#endif
