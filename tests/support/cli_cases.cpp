#include "cli_cases.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

const std::string kBanner =
    "\n"
    "*******************************************************\n"
    "** Hersteller  : pingbase-Entwickler                 **\n"
    "** Projekt     : QUENDORIX                           **\n"
    "** Tool        : PINGBASE                            **\n"
    "** Beschreibung: Prueft den Connect auf die in der   **\n"
    "**            QUENDORIX.INI hinterlegten Datenbank   **\n"
    "*******************************************************\n"
    "\n";

const std::string kUsage =
    "Befehlsformat: \n"
    "PINGBASE  Eingangsdatei [Debug]\n"
    " \n"
    "Beispiel:\n"
    "PINGBASE.EXE Quendorix.ini   bzw.\n"
    "PINGBASE.EXE Quendorix.ini /D \n"
    "\n";

namespace {
const std::string kMissing = "ERROR: QUENDORIX.INI existiert nicht";
// An existing file without entries: every value empty, so the connect fails.
const std::string kNoConnect = "Connect Error: -1";
} // namespace

const std::vector<CliCase> kCliCases = {
    {"no argument: banner and usage", {}, kBanner + kUsage, 99},
    {"missing file: the message names QUENDORIX.INI, no line feed", {"absent.ini"}, kMissing, 97},
    {"the message never names the path given", {"sub/other.cfg"}, kMissing, 97},
    {"/D prints the banner before the missing-file message", {"absent.ini", "/D"}, kBanner + kMissing, 97},
    {"/d is not the switch", {"absent.ini", "/d"}, kMissing, 97},
    {"-D is not the switch", {"absent.ini", "-D"}, kMissing, 97},
    {"/D with more letters is not the switch", {"absent.ini", "/DD"}, kMissing, 97},
    {"/D first is taken as the path", {"/D", "Quendorix.ini"}, kMissing, 97},
    {"/D third counts for nothing", {"absent.ini", "x", "/D"}, kMissing, 97},
    {"further arguments change nothing", {"absent.ini", "/D", "a", "b"}, kBanner + kMissing, 97},
    {"an existing file goes on to the check", {"Quendorix.ini"}, kNoConnect, 99},
    {"the banner comes first also on the check's path", {"Quendorix.ini", "/D"}, kBanner + kNoConnect, 99},
    {"a directory is not a settings file", {"folder"}, kMissing, 97},
    // Only a regular file is one: the others could block or never end.
    {"a FIFO without a writer is refused at once, not waited on", {"fifo"}, kMissing, 97},
    {"a socket is not a settings file", {"socket"}, kMissing, 97},
    {"a character device is not a settings file", {"/dev/null"}, kMissing, 97},
    {"an endless device is not read", {"/dev/zero"}, kMissing, 97},
    {"a symbolic link to a regular file is a regular file", {"link.ini"}, kNoConnect, 99},
};

void PrepareCliFolder(const std::string& path)
{
    for (const char* name : {"/Quendorix.ini", "/odbc.ini", "/odbcinst.ini"})
        if (FILE* file = std::fopen((path + name).c_str(), "wb"))
            std::fclose(file);
        else
            throw std::runtime_error("cannot write " + path + name);
    if (mkdir((path + "/folder").c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + path + "/folder");
    if (mkfifo((path + "/fifo").c_str(), 0600) != 0)
        throw std::runtime_error("cannot make " + path + "/fifo");
    if (symlink("Quendorix.ini", (path + "/link.ini").c_str()) != 0)
        throw std::runtime_error("cannot make " + path + "/link.ini");
    // The socket's name stays when the socket is closed.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path + "/socket";
    if (socketPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + socketPath);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    if (!bound)
        throw std::runtime_error("cannot make " + socketPath);
}
