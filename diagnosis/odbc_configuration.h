// unixODBC's configuration library (libodbcinst), loaded when a lookup is
// first made rather than at the program's start: the driver manager carries
// its own copy, so a check that succeeds never needs this one, and a
// library in the start-up list costs every run its loading and a place in
// every symbol search the driver makes. POSIX only; Windows answers from
// the registry.
#ifndef PINGBASE_DIAGNOSIS_ODBC_CONFIGURATION_H
#define PINGBASE_DIAGNOSIS_ODBC_CONFIGURATION_H

#include <string>

struct OdbcConfiguration {
    int (*getProfileString)(const char* section, const char* key, const char* fallback, char* value, int size,
                            const char* file);
    int (*setConfigMode)(unsigned short mode);
    // unixODBC's own answers to "which files", the ones odbcinst -j prints.
    int (*userIni)(char* fileName, int verify);
    int (*systemIni)(char* fileName, int verify);
    char* (*systemFilePath)(char* buffer);
    char* (*systemFileName)(char* buffer);
};

// The library's functions, loaded on the first call and kept for the
// process; nullptr, with the loader's reason in *why, when it cannot be
// loaded or lacks one of them.
const OdbcConfiguration* LoadOdbcConfiguration(std::string* why);

#endif
