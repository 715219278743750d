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

// Every data source of one scope's odbc.ini, with its Driver= line.
void AddScope(const OdbcConfiguration& odbc, UWORD mode, const std::string& file, DataSourceScope scope,
              const std::string& only, std::vector<DataSourceEntry>* entries)
{
    if (!MayAsk(file))
        return;
    odbc.setConfigMode(mode);
    const std::vector<char> sections = SectionNames(odbc);
    for (const char* at = sections.data(); *at != '\0'; at += std::string(at).size() + 1) {
        if (!only.empty() && !SameDataSourceName(only, at))
            continue;
        DataSourceEntry entry;
        entry.name = at;
        entry.scope = scope;
        entry.driver = DriverText(odbc, at, "odbc.ini");
        entries->push_back(entry);
    }
    odbc.setConfigMode(ODBC_BOTH_DSN);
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

namespace {

// The library a data source's driver names: a path, or the name of an
// odbcinst.ini section that holds one.
void ResolveDriverLibrary(const OdbcConfiguration& odbc, const std::string& driversFile, DataSourceEntry* entry)
{
    if (entry->driver.empty())
        return;
    if (entry->driver.find('/') != std::string::npos)
        entry->driverLibrary = entry->driver;
    else if (MayAsk(driversFile))
        entry->driverLibrary = DriverText(odbc, entry->driver.c_str(), "odbcinst.ini");
    if (entry->driverLibrary.empty())
        return;
    // A bare name is no path to test: unixODBC hands it to libltdl,
    // which looks in the driver manager's own driver folder, then
    // LTDL_LIBRARY_PATH, LD_LIBRARY_PATH and the system's library path.
    entry->driverLibraryBare = entry->driverLibrary.find('/') == std::string::npos;
    if (entry->driverLibraryBare) {
        entry->driverLibraryLoaded = LoadedLibrary(entry->driverLibrary);
        entry->driverLibraryExists = !entry->driverLibraryLoaded.empty();
        entry->driverLibraryChecked = entry->driverLibraryExists;
    } else {
        entry->driverLibraryExists = access(entry->driverLibrary.c_str(), R_OK) == 0;
        entry->driverLibraryChecked = true;
    }
}

} // namespace

namespace {

// The user's and the system's odbc.ini, as odbcinst -j names them.
void NameFiles(const OdbcConfiguration& odbc, std::string* userFile, std::string* systemFile)
{
    char file[4096] = "";
    if (odbc.userIni(file, 0))
        *userFile = file;
    file[0] = '\0';
    if (odbc.systemIni(file, 0))
        *systemFile = file;
}

} // namespace

DataSourceList ListDataSources(const std::string& only)
{
    DataSourceList list;
    const OdbcConfiguration* odbc = LoadOdbcConfiguration(&list.unavailable);
    if (odbc == nullptr)
        return list;
    NameFiles(*odbc, &list.userFile, &list.systemFile);
    // Both answer with a pointer of their own, not always into the buffer.
    char path[4096] = "";
    char drivers[4096] = "";
    list.driversFile = std::string(odbc->systemFilePath(path)) + "/" + odbc->systemFileName(drivers);

    AddScope(*odbc, ODBC_USER_DSN, list.userFile, DataSourceScope::User, only, &list.entries);
    AddScope(*odbc, ODBC_SYSTEM_DSN, list.systemFile, DataSourceScope::System, only, &list.entries);
    for (DataSourceEntry& entry : list.entries)
        ResolveDriverLibrary(*odbc, list.driversFile, &entry);
    return list;
}

std::string DataSourceSetting(const std::string& name, const char* key)
{
    std::string value;
    std::string why;
    const OdbcConfiguration* odbc = LoadOdbcConfiguration(&why);
    if (odbc == nullptr || name.empty())
        return value;
    // Both files as the driver reads them, but only those that exist: the
    // library would create the other one, empty.
    std::string userFile, systemFile;
    NameFiles(*odbc, &userFile, &systemFile);
    const bool user = MayAsk(userFile);
    const bool system = MayAsk(systemFile);
    if (!user && !system)
        return value;
    odbc->setConfigMode(user && system ? ODBC_BOTH_DSN : user ? ODBC_USER_DSN : ODBC_SYSTEM_DSN);
    value = ProfileText(*odbc, name.c_str(), key, "odbc.ini");
    odbc->setConfigMode(ODBC_BOTH_DSN);
    return value;
}
