#include "crypto.h"

// Beside SecureWipe, in a file of its own: pingbase wipes no std::string
// and links none of it.
void WipeString(std::string* text)
{
    if (!text->empty())
        SecureWipe(&(*text)[0], text->size());
    text->clear();
}
