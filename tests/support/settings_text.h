// Writes settings-file texts for the tests, with values encrypted by the
// project's own cipher (whose known answers the crypto tests prove).
#ifndef PINGBASE_TEST_SETTINGS_TEXT_H
#define PINGBASE_TEST_SETTINGS_TEXT_H

#include <string>

// The stored value of a plain text under the key setting.
std::string Stored(const std::string& plain);

// One entry: heading line ";SECTION;" and record line "CLIENT;KEY;VALUE".
std::string Entry(const std::string& key, const std::string& plain,
                  const std::string& section = "DB", int client = 1);

// A settings file whose entries select by key alone.
std::string ConnectFile(const std::string& dataSource, const std::string& login,
                        const std::string& password);

#endif
