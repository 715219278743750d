// A driver's message that may quote the password: a server that asks for
// it in clear text may send it back in its refusal, and a monitoring system
// keeps what a check printed for every viewer.
//
// Whether a message is withheld is itself an answer, though: for two wrong
// passwords of one length every output must be the same bytes, whatever
// their text, or a screen that many people read tells them that the
// password is the user's name, or a digit of the server's address. So:
// - a password of fewer than SHORT_PASSWORD_LENGTH characters withholds
//   every message of the driver: so short a text turns up in most messages
//   by chance (a digit of the address, a word of the driver's), and its
//   length is all the report tells of it;
// - a longer one withholds a message where it occurs, except where that
//   occurrence lies inside a value the report shows or masks whatever the
//   password (the user, the data source name, the server's address as the
//   data source defines it): a password equal to one of them, or to a part
//   of one, is then not told by the withholding;
// - a message that filled its buffer, or is as long as drivers cut their
//   own (500 bytes and more), may have been cut inside the password: it
//   loses as many bytes at its end as the password can take in the
//   message, less one, whatever they are.
// The length is the stored text's (crypto/stored_text.h), which the
// lookups' lines show already: characters in Windows' single-byte code
// pages, the bytes as given elsewhere. The comparison is in the message's
// encoding (UTF-8 on Windows, whose stored texts are in the ANSI code
// page), so that a password beyond ASCII is found as the driver quotes it.
// What remains: a long password equal to a part of the driver's own text
// ("authentication", "failed for user") is told by the withholding. No
// rule closes that soundly short of withholding every message: a server
// may send back any text, so any part of a message may be the password.
#ifndef PINGBASE_DIAGNOSIS_SECRET_MESSAGE_H
#define PINGBASE_DIAGNOSIS_SECRET_MESSAGE_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum { SHORT_PASSWORD_LENGTH = 8 };

// What stands in place of a withheld message: it is withheld whole, since
// a mask would tell where the password stands. Which of the two is used
// depends on the password's length only.
extern const char kMessageWithheld[];
extern const char kMessageWithheldShortPassword[];

struct ShownMessage {
    bool withheld;
    std::string text;   // the driver's text, or one of the two above
};

// What of a driver's message (text, as the diagnostics give it, from a
// buffer of capacity bytes) may be shown. password and values (the user and
// the data source name) are stored texts; moreValues, asked only when those
// do not cover every occurrence of the password, are in the message's
// encoding: the server's address (its lookup may load a library that a
// check otherwise never needs).
ShownMessage MessageToShow(const char* text, size_t capacity, const std::string& password,
                           const std::vector<std::string>& values,
                           const std::function<std::vector<std::string>()>& moreValues);

// The server's address as the data source's definition holds it (what the
// driver's messages quote): its Servername, Server and Host settings, in the
// messages' encoding. dataSource: the stored name.
std::vector<std::string> ServerAddressValues(const std::string& dataSource);

#endif
