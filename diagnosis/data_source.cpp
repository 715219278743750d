#include "data_source.h"

#include <string>

namespace {

// Which build or administrator serves a data source or driver of the other width.
std::string OtherWidthAdvice(const DataSourceLookup& lookup, const std::string& what)
{
    return "use the " + OtherViewWidth(lookup.registryView) + " build, or " + what + " the " + lookup.registryView
           + " ODBC Data Source Administrator";
}

// After the library's name: whether it is there (when it was looked for),
// or, for a bare name, which file the driver manager loaded.
std::string LibraryState(bool bare, const std::string& loaded, bool exists)
{
    if (!bare)
        return exists ? "" : " (missing)";
    if (!loaded.empty())
        return " (loaded from " + loaded + ")";
    return " (a bare name, not loaded: the driver manager looks for it in its own driver folder and the system's "
           "library path)";
}

// The library's part of a driver's words: its file and state, or that the
// drivers' file does not define the driver.
std::string LibraryText(const std::string& library, const std::string& state, const std::string& driversFile)
{
    if (!library.empty())
        return ", library " + library + state;
    if (!driversFile.empty())
        return ", not defined in " + driversFile;
    return "";
}

} // namespace

std::string OtherViewWidth(const std::string& registryView)
{
    return registryView == "64-bit" ? "32-bit" : "64-bit";
}

std::string DataSourceNameKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}

bool SameDataSourceName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && DataSourceNameKey(a) == DataSourceNameKey(b);
}

DataSourceLookup FindDataSource(const DataSourceList& list, const std::string& name)
{
    DataSourceLookup lookup;
    lookup.name = name;
    lookup.userFile = list.userFile;
    lookup.systemFile = list.systemFile;
    lookup.driversFile = list.driversFile;
    lookup.registryView = list.registryView;
    lookup.unavailable = list.unavailable;
    const DataSourceEntry* user = nullptr;
    const DataSourceEntry* system = nullptr;
    const DataSourceEntry* other = nullptr;
    // The first definition of a scope is the one the driver manager takes.
    for (const DataSourceEntry& entry : list.entries) {
        if (!SameDataSourceName(entry.name, name))
            continue;
        const DataSourceEntry** slot = entry.otherView ? &other : entry.scope == DataSourceScope::User ? &user : &system;
        if (*slot == nullptr)
            *slot = &entry;
    }
    lookup.inUser = user != nullptr;
    lookup.inSystem = system != nullptr;
    lookup.inOtherView = other != nullptr;
    if (other != nullptr)
        lookup.otherViewDriver = other->driver;
    // The user's definition wins where both exist, as in the driver manager.
    const DataSourceEntry* used = user != nullptr ? user : system;
    if (used == nullptr) {
        lookup.serviceAccount = list.serviceAccount;
        return lookup;
    }
    lookup.driver = used->driver;
    lookup.driverLibrary = used->driverLibrary;
    lookup.driverLibraryExists = used->driverLibraryExists;
    lookup.driverLibraryBare = used->driverLibraryBare;
    lookup.driverLibraryLoaded = used->driverLibraryLoaded;
    lookup.driverOnlyInOtherView = used->driverOnlyInOtherView;
    return lookup;
}

DataSourceLookup LookUpDataSource(const std::string& name)
{
    return FindDataSource(ListDataSources(name), name);
}

std::string DataSourceTarget(const std::string& name)
{
    // The drivers' own names for them: PostgreSQL's Servername, MariaDB's
    // and SQL Server's Server, others' Host; Database or DB.
    static const char* const kTargetKeys[] = {"Server", "Servername", "Host", "Port", "Database", "DB"};
    std::string target;
    for (const char* key : kTargetKeys) {
        const std::string value = DataSourceSetting(name, key);
        if (!value.empty())
            target += (target.empty() ? "" : ", ") + std::string(key) + "=" + value;
    }
    return target;
}

std::string DescribeDriver(const DataSourceEntry& entry, const DataSourceList& list)
{
    if (entry.driver.empty())
        return "no driver named";
    std::string text = "driver \"" + entry.driver + "\"";
    text += LibraryText(entry.driverLibrary,
                        LibraryState(entry.driverLibraryBare, entry.driverLibraryLoaded,
                                     entry.driverLibraryExists || !entry.driverLibraryChecked),
                        list.driversFile);
    if (entry.driverOnlyInOtherView)
        text += ", installed for " + OtherViewWidth(list.registryView) + " programs only";
    return text;
}

std::string DescribeDataSource(const DataSourceLookup& lookup, bool connected)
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
            text += "; the data source " + lookup.name + " is a system data source for " + OtherViewWidth(lookup.registryView)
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
    text += LibraryText(lookup.driverLibrary,
                        LibraryState(lookup.driverLibraryBare, lookup.driverLibraryLoaded, lookup.driverLibraryExists),
                        lookup.driversFile);
    if (lookup.driverOnlyInOtherView && !connected)
        text += "; the driver \"" + lookup.driver + "\" is installed for " + OtherViewWidth(lookup.registryView) + " programs only; "
                + OtherWidthAdvice(lookup, "install its " + lookup.registryView + " version and define the data source in");
    return text;
}
