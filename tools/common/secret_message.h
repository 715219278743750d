// A driver's message that quotes the password: a server that asks for it
// in clear text may send it back in its refusal, and a monitoring system
// keeps what a check printed for every viewer.
#ifndef PINGBASE_TOOLS_SECRET_MESSAGE_H
#define PINGBASE_TOOLS_SECRET_MESSAGE_H

#include <cstddef>
#include <string>

// What stands in place of such a message: it is withheld whole, since a
// mask would tell where the password stands and how long it is.
extern const char kMessageWithheld[];

// Whether text (from a buffer of capacity bytes) holds the password, or,
// when the driver filled the buffer, ends in the password's beginning.
bool HoldsPassword(const char* text, size_t capacity, const std::string& password);

#endif
