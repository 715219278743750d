// pingbase's lookups in a settings file, with which entry answered each
// and why: what explain shows and the probe's -vv repeats.
#ifndef PINGBASE_DIAGNOSIS_LOOKUPS_H
#define PINGBASE_DIAGNOSIS_LOOKUPS_H

#include "sequence.h"
#include "settings.h"

#include <string>
#include <vector>

struct Lookup {
    bool consulted;
    IniLookupTraceRecord trace;
    std::string key;     // the key of the entry that answered
    std::string plain;   // its decrypted value: wipe it (WipeLookups)
};

// A lookup of the check sequence, taken while IniEntry holds its answer.
Lookup TakeLookup(const LookupRecord& lookup);

// An entry that answers PASS holds the password; whatever other lookup it
// answers gets the password too, so its value is never shown.
// Told by the file's structure (the same entry answered both), never by the
// values' texts: telling an equal text apart would tell the password.
bool AnsweredByPassEntry(const Lookup& l, const Lookup& pass);
bool AnsweredByPassEntry(const LookupRecord& l, const LookupRecord& pass);


// All four as pingbase makes them (NET8 only when SQLSERVER gave nothing).
struct Lookups {
    Lookup server, net8, login, pass;
};

// Where key's lookup goes in l.
Lookup* LookupFor(Lookups* l, const char* key);

// Their four lines, in explain's order; maskUser: the user as asterisks
// (the probe without --show-user).
std::vector<std::string> LookupLines(const Lookups& l, bool maskUser);

// Every decrypted value wiped.
void WipeLookups(Lookups* l);

#endif
