#include "data_source.h"

#include <string>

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
    if (lookup.driverOnlyInOtherView && !connected)
        text += "; the driver \"" + lookup.driver + "\" is installed for " + OtherWidth(lookup) + " programs only; "
                + OtherWidthAdvice(lookup, "install its " + lookup.registryView + " version and define the data source in");
    return text;
}
