#include "test_servers.h"

#include <fstream>
#include <regex>

const std::string kOk3 = "Check DB - Connect OK (Mandant: 3)\n"
                         "************************************************************\n";

std::map<std::string, std::string> LoadServers(const std::string& stateDir)
{
    std::map<std::string, std::string> values;
    std::ifstream stream(stateDir + "/env");
    for (std::string line; std::getline(stream, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

int NativeCode(const std::string& out)
{
    std::smatch match;
    const std::regex lines("^Fehler bei der Statementausfuehrung SQLCountQxs112Mnd\\.  sqlcode: (-?[0-9]+)\n"
                           "Read Count von Qxsystem\\.Qxs122Mnd Error: (-?[0-9]+)\n$");
    if (!std::regex_match(out, match, lines) || match[1] != match[2])
        return 0;
    return std::stoi(match[1]);
}
