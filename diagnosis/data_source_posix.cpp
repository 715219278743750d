// Where a data source is defined with unixODBC: its configuration library,
// loaded only when a lookup is made.
#include "data_source.h"

#include "odbc_configuration.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <link.h>
#include <odbcinst.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ProfileText(const OdbcConfiguration& odbc, const char* section, const char* key, const char* file)
{
    char value[1024] = "";
    odbc.getProfileString(section, key, "", value, sizeof value, file);
    return value;
}

// A section's driver as the driver manager reads it: a 64-bit unixODBC
// takes Driver64= before Driver=, so that one entry serves both widths.
std::string DriverText(const OdbcConfiguration& odbc, const char* section, const char* file)
{
    std::string driver;
    if (sizeof(void*) == 8)
        driver = ProfileText(odbc, section, "Driver64", file);
    return driver.empty() ? ProfileText(odbc, section, "Driver", file) : driver;
}

// Every section name of the scope's odbc.ini, each ended by a zero byte,
// the list by a second. The driver manager cuts a list that does not fit
// its buffer after the last whole name, and says nothing of the cut: the
// buffer grows until the list no longer grows with it, however many data
// sources the file defines.
std::vector<char> SectionNames(const OdbcConfiguration& odbc)
{
    std::vector<char> sections(8192);
    for (int previous = -1;;) {
        std::fill(sections.begin(), sections.end(), '\0');
        const int length = odbc.getProfileString(nullptr, nullptr, "", sections.data(),
                                                 static_cast<int>(sections.size()), "odbc.ini");
        if (length < 0 || length == previous || sections.size() > static_cast<size_t>(INT_MAX) / 2)
            break;
        previous = length;
        sections.resize(sections.size() * 2);
    }
    sections.push_back('\0');
    sections.push_back('\0');
    return sections;
}

// The configuration library creates, empty, a file it is asked about that
// does not exist: a diagnosis must leave none behind. A file it could not
// name is asked about all the same.
bool MayAsk(const std::string& file)
{
    return file.empty() || access(file.c_str(), F_OK) == 0;
}

// The name's Driver= line in one scope's odbc.ini ("" when absent).
bool FindInScope(const OdbcConfiguration& odbc, UWORD mode, const std::string& file, const std::string& name,
                 std::string* driver)
{
    if (!MayAsk(file))
        return false;
    odbc.setConfigMode(mode);
    const std::vector<char> sections = SectionNames(odbc);
    bool found = false;
    for (const char* at = sections.data(); *at != '\0'; at += std::string(at).size() + 1)
        if (name == at)
            found = true;
    if (found)
        *driver = DriverText(odbc, name.c_str(), "odbc.ini");
    odbc.setConfigMode(ODBC_BOTH_DSN);
    return found;
}

// A library the process has loaded under the file name, and from where:
// the driver manager loads a driver by a bare name, and only the copy it
// loaded tells which file that name resolved to.
struct LoadedSearch {
    const std::string* name;
    std::string path;
};

int MatchLoaded(dl_phdr_info* info, size_t, void* data)
{
    LoadedSearch* search = static_cast<LoadedSearch*>(data);
    const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.compare(slash + 1, std::string::npos, *search->name) != 0)
        return 0;
    search->path = path;
    return 1;
}

std::string LoadedLibrary(const std::string& name)
{
    LoadedSearch search = {&name, ""};
    dl_iterate_phdr(MatchLoaded, &search);
    return search.path;
}

} // namespace

DataSourceLookup LookUpDataSource(const std::string& name)
{
    DataSourceLookup lookup;
    lookup.name = name;
    const OdbcConfiguration* odbc = LoadOdbcConfiguration(&lookup.unavailable);
    if (odbc == nullptr)
        return lookup;
    char file[4096] = "";
    if (odbc->userIni(file, 0))
        lookup.userFile = file;
    file[0] = '\0';
    if (odbc->systemIni(file, 0))
        lookup.systemFile = file;
    // Both answer with a pointer of their own, not always into the buffer.
    char path[4096] = "";
    char drivers[4096] = "";
    lookup.driversFile = std::string(odbc->systemFilePath(path)) + "/" + odbc->systemFileName(drivers);

    std::string userDriver, systemDriver;
    lookup.inUser = FindInScope(*odbc, ODBC_USER_DSN, lookup.userFile, name, &userDriver);
    lookup.inSystem = FindInScope(*odbc, ODBC_SYSTEM_DSN, lookup.systemFile, name, &systemDriver);
    // The user's definition wins where both exist, as in the driver manager.
    lookup.driver = lookup.inUser ? userDriver : systemDriver;
    if (!lookup.driver.empty()) {
        // A path, or the name of an odbcinst.ini section that holds one.
        if (lookup.driver.find('/') != std::string::npos)
            lookup.driverLibrary = lookup.driver;
        else if (MayAsk(lookup.driversFile))
            lookup.driverLibrary = DriverText(*odbc, lookup.driver.c_str(), "odbcinst.ini");
        // A bare name is no path to test: unixODBC hands it to libltdl,
        // which looks in the driver manager's own driver folder, then
        // LTDL_LIBRARY_PATH, LD_LIBRARY_PATH and the system's library path.
        lookup.driverLibraryBare = !lookup.driverLibrary.empty() && lookup.driverLibrary.find('/') == std::string::npos;
        if (lookup.driverLibraryBare) {
            lookup.driverLibraryLoaded = LoadedLibrary(lookup.driverLibrary);
            lookup.driverLibraryExists = !lookup.driverLibraryLoaded.empty();
        } else
            lookup.driverLibraryExists = !lookup.driverLibrary.empty() && access(lookup.driverLibrary.c_str(), R_OK) == 0;
    }
    return lookup;
}

std::string DataSourceSetting(const std::string& name, const char* key)
{
    std::string value;
    std::string why;
    const OdbcConfiguration* odbc = LoadOdbcConfiguration(&why);
    if (odbc != nullptr && !name.empty()) {
        odbc->setConfigMode(ODBC_BOTH_DSN);
        value = ProfileText(*odbc, name.c_str(), key, "odbc.ini");
    }
    return value;
}
