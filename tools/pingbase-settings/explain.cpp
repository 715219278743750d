// explain: which entry answers each of pingbase's lookups and why, and
// what pingbase will misread in the file.
#include "commands.h"
#include "explain_file.h"
#include "lookups.h"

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
    Lookups lookups = DoLookups(path);
    for (const std::string& line : LookupLines(lookups, false))
        std::printf("%s\n", line.c_str());
    const Lookup& server = lookups.server;
    const Lookup& net8 = lookups.net8;
    const Lookup& login = lookups.login;
    const Lookup& pass = lookups.pass;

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
    WipeLookups(&lookups);

    int result = warnings == 0 ? EXIT_OK : EXIT_FINDINGS;
    if (options.connect) {
        // The driver's messages may quote the data source or the user.
        const int connected = ExplainConnect(path, passwordSentAsText);
        if (connected != EXIT_OK)
            result = connected;
    }
    return result;
}

