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

bool Listed(const std::vector<DataSourceEntry>& entries, const DataSourceEntry& entry)
{
    for (const DataSourceEntry& e : entries)
        if (e.scope == entry.scope && e.otherView == entry.otherView && SameDataSourceName(e.name, entry.name))
            return true;
    return false;
}

void Add(std::vector<DataSourceEntry>* entries, const std::string& only, const std::string& name,
         const std::string& driver, DataSourceScope scope, bool otherView)
{
    if (!only.empty() && !SameDataSourceName(only, name))
        return;
    DataSourceEntry entry;
    entry.name = name;
    entry.driver = driver;
    entry.scope = scope;
    entry.otherView = otherView;
    if (!Listed(*entries, entry))
        entries->push_back(entry);
}

// One scope's data sources as the driver manager names them, each with
// its driver's description.
void AddScope(SQLHENV environment, SQLUSMALLINT first, DataSourceScope scope, const std::string& only,
              std::vector<DataSourceEntry>* entries)
{
    SQLCHAR found[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[256];
    SQLSMALLINT foundLength = 0;
    SQLSMALLINT descriptionLength = 0;
    for (SQLUSMALLINT direction = first;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN code = SQLDataSources(environment, direction, found, sizeof found, &foundLength,
                                              description, sizeof description, &descriptionLength);
        if (code != SQL_SUCCESS && code != SQL_SUCCESS_WITH_INFO)
            return;
        // The narrow call names them in the ANSI code page.
        Add(entries, only, Utf8FromStoredText(reinterpret_cast<const char*>(found)),
            Utf8FromStoredText(reinterpret_cast<const char*>(description)), scope, false);
    }
}

// A view's data sources as the registry holds them.
void AddRegistry(RegistryRoot root, RegistryView view, DataSourceScope scope, const std::string& only,
                 std::vector<DataSourceEntry>* entries)
{
    for (const auto& value : ReadRegistryStrings(root, view, kDataSourcesKey))
        Add(entries, only, value.first, value.second, scope, view == RegistryView::Other);
}

// The entry's driver in its view: its library, and for this build's view
// whether the library is there and whether the driver is installed for the
// other width only. The other view's paths name the folders of the other
// width's programs, which this build's are redirected from: not tested.
void LookUpDriver(DataSourceEntry* entry)
{
    if (entry->driver.empty())
        return;
    const RegistryView view = entry->otherView ? RegistryView::Other : RegistryView::Own;
    if (ReadRegistryString(RegistryRoot::LocalMachine, view, std::string(kDriversKey) + "\\" + entry->driver, "Driver",
                           &entry->driverLibrary)
        && !entry->otherView) {
        entry->driverLibraryExists = FileExists(entry->driverLibrary);
        entry->driverLibraryChecked = true;
    }
    if (entry->otherView)
        return;
    const std::string drivers = std::string(kDriversKey) + "\\ODBC Drivers";
    std::string installed;
    const bool here = ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Own, drivers, entry->driver, &installed);
    const bool there =
        ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Other, drivers, entry->driver, &installed);
    entry->driverOnlyInOtherView = !here && there;
}

} // namespace

DataSourceList ListDataSources(const std::string& only)
{
    DataSourceList list;
    list.registryView = RegistryViewBitness(RegistryView::Own);
    SQLHENV environment = SQL_NULL_HENV;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment) == SQL_ERROR) {
        list.unavailable = "the driver manager refused an environment handle";
        return list;
    }
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_OV_ODBC3)),
                  SQL_IS_INTEGER);
    AddScope(environment, SQL_FETCH_FIRST_USER, DataSourceScope::User, only, &list.entries);
    AddScope(environment, SQL_FETCH_FIRST_SYSTEM, DataSourceScope::System, only, &list.entries);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    // What the driver manager's lists lack (a driver manager that hands
    // them on to another's), and the other width's, from the registry.
    AddRegistry(RegistryRoot::CurrentUser, RegistryView::Own, DataSourceScope::User, only, &list.entries);
    AddRegistry(RegistryRoot::LocalMachine, RegistryView::Own, DataSourceScope::System, only, &list.entries);
    AddRegistry(RegistryRoot::LocalMachine, RegistryView::Other, DataSourceScope::System, only, &list.entries);
    for (DataSourceEntry& entry : list.entries)
        LookUpDriver(&entry);
    list.serviceAccount = RunsAsServiceAccount();
    return list;
}

std::string DataSourceSetting(const std::string& name, const char* key)
{
    std::string value;
    const std::string definition = "SOFTWARE\\ODBC\\ODBC.INI\\" + name;
    if (!ReadRegistryString(RegistryRoot::CurrentUser, RegistryView::Own, definition, key, &value))
        ReadRegistryString(RegistryRoot::LocalMachine, RegistryView::Own, definition, key, &value);
    return value;
}
