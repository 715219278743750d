// Where the driver manager looks for a data source name and what it finds:
// the user and the system data sources, the files in use, the driver the
// name points at and that driver's library. Asks the driver manager's
// configuration only; nothing reaches a database.
#ifndef PINGBASE_DIAGNOSIS_DATA_SOURCE_H
#define PINGBASE_DIAGNOSIS_DATA_SOURCE_H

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
    // unixODBC: a library named without a folder, which the driver manager
    // resolves itself, and the file this process loaded for it ("" when
    // none is loaded).
    bool driverLibraryBare = false;
    std::string driverLibraryLoaded;
    // Windows: this build's registry view ("64-bit" or "32-bit"), and what
    // the other width's view holds, which this build cannot use.
    std::string registryView;
    bool inOtherView = false;            // a system data source for programs of the other width
    std::string otherViewDriver;         // its driver
    bool driverOnlyInOtherView = false;  // the name's driver is installed for the other width only
    bool serviceAccount = false;         // runs as SYSTEM or a service account
    // unixODBC: why its configuration library could not be asked ("" when it was).
    std::string unavailable;
};

// name in UTF-8, as the stored text decodes (Utf8FromStoredText).
DataSourceLookup LookUpDataSource(const std::string& name);

// One setting of a data source's definition (its Servername=), the user's
// definition before the system's, as the driver reads it; "" when it has
// none or the configuration cannot be asked.
std::string DataSourceSetting(const std::string& name, const char* key);

// Where a data source points, from its definition (odbc.ini; on Windows
// the registry): its server, port and database attributes as the drivers
// name them ("Servername=db1, Port=5432, Database=qx"); "" when it has
// none. Only these named attributes are read, so no password is.
std::string DataSourceTarget(const std::string& name);

// One line of plain words: where the name was looked for, where it was
// found, its driver and library; when it is only a user data source, that
// services do not see it; on Windows, a data source or driver of the other
// width and which build or administrator to use instead. After a connect
// that succeeded (connected) it says where the name was found, and gives no
// advice on what to change.
std::string DescribeDataSource(const DataSourceLookup& lookup, bool connected = false);

#endif
