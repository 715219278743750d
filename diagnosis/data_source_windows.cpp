// Where a data source is defined on Windows: the driver manager's lists and
// the registry, in this build's view and the other width's.
#include "data_source.h"

#include "registry.h"
#include "stored_text.h"
#include "utf16.h"

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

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
        // The narrow call names them in the ANSI code page; name is UTF-8.
        if (SameName(Utf8FromStoredText(reinterpret_cast<const char*>(found)).c_str(), name.c_str())) {
            *driver = reinterpret_cast<const char*>(description);
            return true;
        }
    }
}

} // namespace

DataSourceLookup LookUpDataSource(const std::string& name)
{
    DataSourceLookup lookup;
    lookup.name = name;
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
    return lookup;
}

std::string DataSourceSetting(const std::string& name, const char* key)
{
    std::string value;
    const std::string definition = "SOFTWARE\\ODBC\\ODBC.INI\\" + name;
    if (!ReadRegistryString(RegistryRoot::CurrentUser, RegistryView::Own, definition, key, &value))
        ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Own, definition, key, &value);
    return value;
}
