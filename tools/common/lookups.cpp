#include "lookups.h"

#include "crypto.h"
#include "printable.h"
#include "secret_input.h"

Lookup DoLookup(const char* key, const char* path)
{
    Lookup l{};
    l.consulted = true;
    GetIniEntry("", key, 0, path);
    l.trace = IniLookupTrace;
    l.key = IniEntry.key;
    l.plain = IniEntry.value;
    SecureWipe(&IniEntry, sizeof IniEntry);
    return l;
}

bool AnsweredByPassEntry(const Lookup& l, const Lookup& pass)
{
    return l.consulted && l.trace.found && pass.trace.found && l.trace.headingLine == pass.trace.headingLine;
}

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
    else
        value = " \"" + Printable(l.plain.c_str()) + "\"";
    return "  " + name + "  lines " + std::to_string(static_cast<int>(l.trace.headingLine)) + "-"
           + std::to_string(static_cast<int>(l.trace.recordLine)) + ", key \"" + Printable(l.key.c_str())
           + "\", taken for " + why + " -> " + shownAs + value;
}

Lookups DoLookups(const char* path)
{
    Lookups l;
    l.server = DoLookup("SQLSERVER", path);
    l.net8 = Lookup{};
    if (l.server.plain.empty())
        l.net8 = DoLookup("NET8", path);
    l.login = DoLookup("LOGIN", path);
    l.pass = DoLookup("PASS", path);
    return l;
}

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

std::vector<std::string> ExplainLookups(const char* path, bool maskUser)
{
    Lookups l = DoLookups(path);
    std::vector<std::string> lines = LookupLines(l, maskUser);
    WipeLookups(&l);
    return lines;
}
