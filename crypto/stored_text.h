// The encoding of the texts that stored values hold: what pingbase hands
// to the driver. On Windows pingbase's SQLConnect is the ANSI call, which
// reads its texts in the system's ANSI code page (1252 in western Europe),
// as the product's own settings files hold them; elsewhere the driver gets
// the bytes as they are. The companions' own texts (arguments, standard
// input and output) are UTF-8.
#ifndef PINGBASE_CRYPTO_STORED_TEXT_H
#define PINGBASE_CRYPTO_STORED_TEXT_H

#include <cstddef>
#include <string>

// The stored form of a UTF-8 text (a secret too: nothing of it is left in
// memory but *stored). False when the text is not UTF-8 or the code page
// cannot hold one of its characters; *character, when given, then names
// that character ("\"ł\" (U+0142)"), or is empty for a text that is not
// UTF-8. Elsewhere than on Windows the bytes are taken as they are.
bool StoredTextFromUtf8(const std::string& text, std::string* stored, std::string* character);

// A stored text as UTF-8, to show it (never for a secret): the same rule
// backwards. Elsewhere the bytes as they are.
std::string Utf8FromStoredText(const std::string& stored);

// A stored secret as UTF-8, the encoding of the drivers' messages it is
// looked for in, into *utf8, which the caller wipes; nothing else of it is
// left in memory. Empty when the code page cannot decode it. Elsewhere the
// bytes as they are.
void Utf8FromStoredSecret(const std::string& stored, std::string* utf8);

// The most bytes of UTF-8 that one byte of a stored text becomes: what a
// cut at the end of a message must allow for a password, whatever its text.
size_t MostUtf8BytesPerStoredByte();

// The encoding's name for messages: "the ANSI code page 1252" on Windows.
std::string StoredTextEncoding();

#endif
