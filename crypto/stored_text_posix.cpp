// Elsewhere than on Windows the driver reads the bytes as they are: no
// conversion, nothing refused.
#include "stored_text.h"

#include "crypto.h"

bool StoredTextFromUtf8(const std::string& text, std::string* stored, std::string* character)
{
    WipeString(stored);
    stored->reserve(text.size() + 1);
    stored->assign(text);
    if (character != nullptr)
        character->clear();
    return true;
}

std::string Utf8FromStoredText(const std::string& stored)
{
    return stored;
}

void Utf8FromStoredSecret(const std::string& stored, std::string* utf8)
{
    WipeString(utf8);
    utf8->reserve(stored.size() + 1);
    utf8->assign(stored);
}

size_t MostUtf8BytesPerStoredByte()
{
    return 1;
}

std::string StoredTextEncoding()
{
    return "the bytes as given";
}
