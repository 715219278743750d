// Where the driver manager looks for a data source name and what it finds:
// the user and the system data sources, the files in use, the driver the
// name points at and that driver's library. Asks the driver manager's
// configuration only; nothing reaches a database.
#ifndef PINGBASE_TOOLS_DATA_SOURCE_H
#define PINGBASE_TOOLS_DATA_SOURCE_H

#include <string>

struct DataSourceLookup {
    std::string name;
    bool inUser = false;
    bool inSystem = false;
    std::string userFile;        // unixODBC: the user and system odbc.ini and the
    std::string systemFile;      // drivers' odbcinst.ini, as odbcinst -j names them;
    std::string driversFile;     // empty on Windows (the registry holds them)
    std::string driver;          // the driver the name points at ("" when not found)
    std::string driverLibrary;   // that driver's library file (unixODBC only)
    bool driverLibraryExists = false;
};

DataSourceLookup LookUpDataSource(const std::string& name);

// One line of plain words: where the name was looked for, where it was
// found, its driver and library; when it is only a user data source, that
// services do not see it.
std::string DescribeDataSource(const DataSourceLookup& lookup);

#endif
