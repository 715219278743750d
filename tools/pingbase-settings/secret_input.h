// Secrets from standard input, into buffers that are wiped rather than
// freed with the text still in them.
#ifndef PINGBASE_SETTINGS_SECRET_INPUT_H
#define PINGBASE_SETTINGS_SECRET_INPUT_H

#include <string>

// One line of standard input without its line end (LF or CR LF); false at
// the end of the input. The line is a secret: its buffer never grows on its
// own, so no freed copy of it is left behind. Standard input is read from
// descriptor 0 into a buffer of this module that is wiped, never through
// stdio; nothing else may read stdin.
bool ReadSecretLine(std::string* line);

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
