#include "data_source.h"

#if defined(_WIN32)
#include "registry.h"
#include "utf16.h"

#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <vector>

#if !defined(_WIN32)
#include "odbc_configuration.h"

#include <link.h>
#include <odbcinst.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

// Where the driver manager keeps them, for each width in its own view.
const char* const kDataSourcesKey = "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";
const char* const kDriversKey = "SOFTWARE\\ODBC\\ODBCINST.INI";

bool FileExists(const std::string& path)
{
    std::wstring wide;
    return Utf16FromUtf8(path.c_str(), &wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What the registry adds to the driver manager's answer: the other width's
// data sources, and whether the name's driver is installed for this width.
void LookUpRegistry(DataSourceLookup* lookup, std::string* userDriver, std::string* systemDriver)
{
    lookup->registryView = RegistryViewBitness(RegistryView::Own);
    std::string driver;
    if (!lookup->inUser && ReadRegistryString(RegistryRoot::CurrentUser, RegistryView::Own, kDataSourcesKey,
                                              lookup->name, &driver)) {
        lookup->inUser = true;
        *userDriver = driver;
    }
    if (!lookup->inSystem && ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Own, kDataSourcesKey,
                                                lookup->name, &driver)) {
        lookup->inSystem = true;
        *systemDriver = driver;
    }
    lookup->inOtherView = ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Other, kDataSourcesKey,
                                             lookup->name, &lookup->otherViewDriver);
    if (!lookup->inUser && !lookup->inSystem)
        lookup->serviceAccount = RunsAsServiceAccount();
}

void LookUpDriver(DataSourceLookup* lookup)
{
    const std::string drivers = std::string(kDriversKey) + "\\ODBC Drivers";
    std::string installed;
    const bool here = ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Own, drivers, lookup->driver, &installed);
    const bool there =
        ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Other, drivers, lookup->driver, &installed);
    lookup->driverOnlyInOtherView = !here && there;
    if (ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Own, std::string(kDriversKey) + "\\" + lookup->driver,
                           "Driver", &lookup->driverLibrary))
        lookup->driverLibraryExists = FileExists(lookup->driverLibrary);
}

bool SameName(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Looks for the name among one scope's data sources; the driver's
// description when found.
bool FindInScope(SQLHENV environment, SQLUSMALLINT first, const std::string& name, std::string* driver)
{
    SQLCHAR found[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[256];
    SQLSMALLINT foundLength = 0;
    SQLSMALLINT descriptionLength = 0;
    for (SQLUSMALLINT direction = first;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN code = SQLDataSources(environment, direction, found, sizeof found, &foundLength,
                                              description, sizeof description, &descriptionLength);
        if (code != SQL_SUCCESS && code != SQL_SUCCESS_WITH_INFO)
            return false;
        if (SameName(reinterpret_cast<const char*>(found), name.c_str())) {
            *driver = reinterpret_cast<const char*>(description);
            return true;
        }
    }
}

#else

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

#endif

} // namespace

DataSourceLookup LookUpDataSource(const std::string& name)
{
    DataSourceLookup lookup;
    lookup.name = name;
#if defined(_WIN32)
    SQLHENV environment = SQL_NULL_HENV;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment) == SQL_ERROR)
        return lookup;
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_OV_ODBC3)),
                  SQL_IS_INTEGER);
    std::string userDriver, systemDriver;
    lookup.inUser = FindInScope(environment, SQL_FETCH_FIRST_USER, name, &userDriver);
    lookup.inSystem = FindInScope(environment, SQL_FETCH_FIRST_SYSTEM, name, &systemDriver);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    LookUpRegistry(&lookup, &userDriver, &systemDriver);
    lookup.driver = lookup.inUser ? userDriver : systemDriver;
    if (!lookup.driver.empty())
        LookUpDriver(&lookup);
#else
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
#endif
    return lookup;
}

std::string DataSourceSetting(const std::string& name, const char* key)
{
    std::string value;
#if defined(_WIN32)
    const std::string definition = "SOFTWARE\\ODBC\\ODBC.INI\\" + name;
    if (!ReadRegistryString(RegistryRoot::CurrentUser, RegistryView::Own, definition, key, &value))
        ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Own, definition, key, &value);
#else
    std::string why;
    const OdbcConfiguration* odbc = LoadOdbcConfiguration(&why);
    if (odbc != nullptr && !name.empty()) {
        odbc->setConfigMode(ODBC_BOTH_DSN);
        value = ProfileText(*odbc, name.c_str(), key, "odbc.ini");
    }
#endif
    return value;
}

namespace {

// The other view's width; this build's view is of this build's width.
std::string OtherWidth(const DataSourceLookup& lookup)
{
    return lookup.registryView == "64-bit" ? "32-bit" : "64-bit";
}

// Which build or administrator serves a data source or driver of the other width.
std::string OtherWidthAdvice(const DataSourceLookup& lookup, const std::string& what)
{
    return "use the " + OtherWidth(lookup) + " build, or " + what + " the " + lookup.registryView
           + " ODBC Data Source Administrator";
}

// After the library's name: whether it is there, or, for a bare name,
// which file the driver manager loaded.
std::string LibraryState(const DataSourceLookup& lookup)
{
    if (!lookup.driverLibraryBare)
        return lookup.driverLibraryExists ? "" : " (missing)";
    if (!lookup.driverLibraryLoaded.empty())
        return " (loaded from " + lookup.driverLibraryLoaded + ")";
    return " (a bare name, not loaded: the driver manager looks for it in its own driver folder and the system's "
           "library path)";
}

} // namespace

std::string DescribeDataSource(const DataSourceLookup& lookup)
{
    if (!lookup.unavailable.empty())
        return "data source \"" + lookup.name + "\": where it is defined cannot be looked up, the driver manager's "
               "configuration library cannot be loaded (" + lookup.unavailable + ")";
    std::string user = "user data sources";
    std::string system = "system data sources";
    if (!lookup.userFile.empty())
        user += " (" + lookup.userFile + ")";
    if (!lookup.systemFile.empty())
        system += " (" + lookup.systemFile + ")";
    if (!lookup.registryView.empty())
        system += " of this " + lookup.registryView + " build";
    std::string text = "data source \"" + lookup.name + "\" looked for among the " + user + " and the " + system + ": ";
    if (lookup.inUser && lookup.inSystem)
        text += "found in both, the user's definition is used";
    else if (lookup.inUser)
        text += "found only among the user data sources (services see only system data sources)";
    else if (lookup.inSystem)
        text += "found among the system data sources";
    else {
        text += "not found in either";
        if (lookup.inOtherView)
            text += "; the data source " + lookup.name + " is a system data source for " + OtherWidth(lookup)
                    + " programs (driver \"" + lookup.otherViewDriver + "\"); "
                    + OtherWidthAdvice(lookup, "define it in");
        if (lookup.serviceAccount)
            text += "; this program runs as SYSTEM or a service account: user data sources belong to the account "
                    "that made them, and services see only system data sources";
        return text;
    }
    if (lookup.driver.empty())
        return text + ", no driver named";
    text += ", driver \"" + lookup.driver + "\"";
    if (!lookup.driverLibrary.empty())
        text += ", library " + lookup.driverLibrary + LibraryState(lookup);
    else if (!lookup.driversFile.empty())
        text += ", not defined in " + lookup.driversFile;
    if (lookup.driverOnlyInOtherView)
        text += "; the driver \"" + lookup.driver + "\" is installed for " + OtherWidth(lookup) + " programs only; "
                + OtherWidthAdvice(lookup, "install its " + lookup.registryView + " version and define the data source in");
    return text;
}
