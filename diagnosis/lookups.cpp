#include "lookups.h"

#include "crypto.h"
#include "printable.h"
#include "stored_text.h"

#include <cstring>

Lookup TakeLookup(const LookupRecord& lookup)
{
    Lookup l{};
    l.consulted = lookup.consulted;
    l.trace = lookup.trace;
    l.key = lookup.key;
    l.plain = IniEntry.value;
    return l;
}

Lookup* LookupFor(Lookups* l, const char* key)
{
    if (std::strcmp(key, "SQLSERVER") == 0)
        return &l->server;
    if (std::strcmp(key, "NET8") == 0)
        return &l->net8;
    return std::strcmp(key, "LOGIN") == 0 ? &l->login : &l->pass;
}

namespace {

bool AnsweredBySameEntry(bool consulted, const IniLookupTraceRecord& trace, const IniLookupTraceRecord& other)
{
    return consulted && trace.found && other.found && trace.headingLine == other.headingLine;
}

} // namespace

bool AnsweredByPassEntry(const Lookup& l, const Lookup& pass)
{
    return AnsweredBySameEntry(l.consulted, l.trace, pass.trace);
}

bool AnsweredByPassEntry(const LookupRecord& l, const LookupRecord& pass)
{
    return AnsweredBySameEntry(l.consulted, l.trace, pass.trace);
}

namespace {

// "  SQLSERVER  lines 1-2, key "SQLSERVER", taken for its key -> data source "qx"",
// the password only by its length. shownAs: what the value is taken for;
// masked: the value as asterisks, as the driver's messages show the user.
std::string LookupLine(const char* key, const Lookup& l, const char* shownAs, const Lookup& pass, bool masked)
{
    std::string name = key;
    name.resize(name.size() < 9 ? 9 : name.size(), ' ');
    if (!l.consulted)
        return "  " + name + "  not consulted: SQLSERVER gave a value";
    if (!l.trace.found)
        return "  " + name + "  no entry answers -> empty";
    std::string why;
    if (l.trace.byKey) why = "its key";
    if (l.trace.bySection) why += std::string(why.empty() ? "" : ", ") + "its empty section";
    if (l.trace.byClient) why += std::string(why.empty() ? "" : ", ") + "its client 0";
    // The password only by its length, never by any part of its text.
    std::string value;
    if (&l == &pass)
        value = std::string(" ") + std::string(l.plain.size(), '*') + " (" + std::to_string(l.plain.size()) + " characters)";
    else if (AnsweredByPassEntry(l, pass))
        value = ": the PASS entry's value, not shown";
    else if (masked)
        value = " \"" + std::string(Printable(l.plain.c_str()).size(), '*') + "\"";
    else   // as the stored text decodes (Windows: the ANSI code page)
        value = " \"" + Printable(Utf8FromStoredText(l.plain).c_str()) + "\"";
    return "  " + name + "  lines " + std::to_string(static_cast<int>(l.trace.headingLine)) + "-"
           + std::to_string(static_cast<int>(l.trace.recordLine)) + ", key \"" + Printable(l.key.c_str())
           + "\", taken for " + why + " -> " + shownAs + value;
}

} // namespace

std::vector<std::string> LookupLines(const Lookups& l, bool maskUser)
{
    return {LookupLine("SQLSERVER", l.server, "data source", l.pass, false),
            LookupLine("NET8", l.net8, "data source", l.pass, false),
            LookupLine("LOGIN", l.login, "user", l.pass, maskUser),
            LookupLine("PASS", l.pass, "password", l.pass, false)};
}

void WipeLookups(Lookups* l)
{
    for (Lookup* one : {&l->server, &l->net8, &l->login, &l->pass})
        WipeString(&one->plain);
}
