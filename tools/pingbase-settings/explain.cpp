// explain: which entry answers each of pingbase's lookups and why, and
// what pingbase will misread in the file.
#include "commands.h"
#include "explain_file.h"

#include "bitness.h"
#include "crypto.h"
#include "full_path.h"
#include "printable.h"
#include "secret_input.h"
#include "settings.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

struct Lookup {
    bool consulted;
    IniLookupTraceRecord trace;
    std::string key;     // the key of the entry that answered
    std::string plain;
};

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

// An entry that answers PASS holds the password; whatever other lookup it
// answers gets the password too, so its value is never shown.
bool AnsweredByPassEntry(const Lookup& l, const Lookup& pass)
{
    return l.consulted && l.trace.found && pass.trace.found && l.trace.headingLine == pass.trace.headingLine;
}

void PrintLookup(const char* key, const Lookup& l, const char* shownAs, const Lookup& pass)
{
    if (!l.consulted) {
        std::printf("  %-9s  not consulted: SQLSERVER gave a value\n", key);
        return;
    }
    if (!l.trace.found) {
        std::printf("  %-9s  no entry answers -> empty\n", key);
        return;
    }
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
    else
        value = " \"" + Printable(l.plain.c_str()) + "\"";
    std::printf("  %-9s  lines %d-%d, key \"%s\", taken for %s -> %s%s\n", key, static_cast<int>(l.trace.headingLine),
                static_cast<int>(l.trace.recordLine), Printable(l.key.c_str()).c_str(), why.c_str(), shownAs, value.c_str());
}

// Whether a path that could not be opened names a regular file or nothing,
// as opposed to something else that refused the open (a socket).
bool IsRegularOrMissing(const char* path)
{
#if defined(_WIN32)
    (void)path;
    return true;
#else
    struct stat info;
    return stat(path, &info) != 0 || S_ISREG(info.st_mode);
#endif
}

} // namespace

int RunExplain(const ExplainOptions& options)
{
    const char* path = options.path.c_str();
    FILE* file = OpenSettingsFile(path, "rb");
    if (file == nullptr) {
        // pingbase takes such a path for a missing file (exit status 97).
        const int error = errno;
        // The full path: a relative one is taken from the current folder.
        std::fprintf(stderr, "pingbase-settings: cannot read %s: %s\n", FullPath(path).c_str(),
                     error == 0 || !IsRegularOrMissing(path)
                         ? "not a regular file (a FIFO, socket, device or directory); pingbase reports it as missing"
                         : std::strerror(error));
        return EXIT_USAGE;
    }
    const FileFacts facts = ScanFile(file);
    std::fclose(file);

    std::printf("Settings file %s: %llu lines, %llu entries\n", path, facts.lines, facts.pairs);
    // Windows keeps the data sources of 32-bit and 64-bit programs apart.
    std::printf("Build: pingbase-settings %s, %s\n", PINGBASE_VERSION, BuildBitness().c_str());
    std::printf("Lookups (empty section, client 0, as pingbase asks):\n");
    Lookup server = DoLookup("SQLSERVER", path);
    Lookup net8{};
    if (server.plain.empty())
        net8 = DoLookup("NET8", path);
    Lookup login = DoLookup("LOGIN", path);
    Lookup pass = DoLookup("PASS", path);
    PrintLookup("SQLSERVER", server, "data source", pass);
    PrintLookup("NET8", net8, "data source", pass);
    PrintLookup("LOGIN", login, "user", pass);
    PrintLookup("PASS", pass, "password", pass);

    std::printf("Warnings:\n");
    unsigned long long warnings = PrintWarnings(path, facts);
    const Lookup* used[3] = {server.plain.empty() ? &net8 : &server, &login, &pass};
    const char* names[3] = {"data source name", "user", "password"};
    for (int i = 0; i < 3; ++i) {
        if (used[i]->plain.size() > kMaxConnectText)
            warnings += Warn(used[i]->trace.recordLine, std::string("the ") + names[i] + " has "
                                                            + std::to_string(used[i]->plain.size())
                                                            + " characters; pingbase refuses more than 23 (Connect Error: -1)");
    }
    if (used[0]->plain.empty())
        warnings += Warn(0, "no data source name: the connect will fail");
    bool passwordSentAsText = false;
    for (int i = 0; i < 2; ++i) {
        if (AnsweredByPassEntry(*used[i], pass)) {
            warnings += Warn(used[i]->trace.headingLine, std::string("the PASS entry also answers the ") + names[i]
                                                             + " lookup: pingbase will send the password as the " + names[i]);
            passwordSentAsText = true;
        }
    }
    if (warnings == 0)
        std::printf("  none\n");
    for (Lookup* l : {&server, &net8, &login, &pass}) {
        WipeString(&l->plain);
    }

    int result = warnings == 0 ? EXIT_OK : EXIT_FINDINGS;
    if (options.connect) {
        // The driver's messages may quote the data source or the user.
        const int connected = ExplainConnect(path, passwordSentAsText);
        if (connected != EXIT_OK)
            result = connected;
    }
    return result;
}

