// Secrets from standard input, into buffers that are wiped rather than
// freed with the text still in them.
#ifndef PINGBASE_SETTINGS_SECRET_INPUT_H
#define PINGBASE_SETTINGS_SECRET_INPUT_H

#include <cstddef>
#include <string>

// One line of standard input without its line end (LF or CR LF); false at
// the end of the input. A console's line is taken as typed (UTF-8 from its
// UTF-16), a pipe's or a file's as its bytes. The line is a secret: its buffer never grows on its
// own, so no freed copy of it is left behind. Standard input is read from
// descriptor 0 into a buffer of this module that is wiped, never through
// stdio; nothing else may read stdin.
bool ReadSecretLine(std::string* line);

// A console's UTF-16 units as UTF-8 into out, which has room for three
// bytes a unit and three more; *pending carries a high surrogate whose low
// one comes with the next call (0: none), ended by the last call. A
// surrogate without its other half becomes U+FFFD. Returns the bytes
// written.
size_t Utf8FromConsoleUnits(const char16_t* units, size_t count, bool last, char16_t* pending, unsigned char* out);

// 0 when ReadSecretLine's false was the end of the input; the errno of the
// read that failed otherwise (standard input on a folder: EISDIR), so that
// a failed read is not taken for an empty input.
int SecretInputError();

// A secret from a pipe or a file whose last character is a blank or a tab,
// named on standard error (what: "the password", "line 3"), since it is
// mostly a batch file's "echo Secret | ...": the blank before the pipe is
// sent too. The secret is used as given.
void WarnOfTrailingBlank(const std::string& secret, const std::string& what);

#endif
