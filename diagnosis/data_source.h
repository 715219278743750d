// Where the driver manager looks for a data source name and what it finds:
// the user and the system data sources, the files in use, the driver the
// name points at and that driver's library. Asks the driver manager's
// configuration only; nothing reaches a database.
#ifndef PINGBASE_DIAGNOSIS_DATA_SOURCE_H
#define PINGBASE_DIAGNOSIS_DATA_SOURCE_H

#include <string>
#include <vector>

enum class DataSourceScope { User, System };

// One data source as the driver manager's configuration defines it, and its
// driver as far as it is cheap to tell.
struct DataSourceEntry {
    std::string name;
    DataSourceScope scope = DataSourceScope::System;
    bool otherView = false;       // Windows: a system data source of the other width's view
    std::string driver;           // as the definition names it
    std::string driverLibrary;    // the driver's library file ("" when none is named)
    bool driverLibraryChecked = false;   // whether it was looked for: not for a bare
    bool driverLibraryExists = false;    // name that is not loaded, nor in the other view
    bool driverLibraryBare = false;      // unixODBC: as in DataSourceLookup
    std::string driverLibraryLoaded;
    bool driverOnlyInOtherView = false;  // Windows: as in DataSourceLookup
};

// Every data source this build can see: the user's, then the system's, each
// in the configuration's order; on Windows then the other width's system
// data sources.
struct DataSourceList {
    std::vector<DataSourceEntry> entries;
    std::string userFile;         // as in DataSourceLookup
    std::string systemFile;
    std::string driversFile;
    std::string registryView;
    bool serviceAccount = false;
    std::string unavailable;      // why the configuration could not be read ("" when it was)
};

// only: "" for every data source; else those of this name alone, so that
// a lookup reads no other definition (a read costs a pass over the file).
DataSourceList ListDataSources(const std::string& only = "");

// Windows: the width of the other registry view's programs; this build's
// view (registryView) is of this build's width.
std::string OtherViewWidth(const std::string& registryView);

// A name as the driver managers compare data source names: without regard
// to case (unixODBC as Windows does), ASCII letters in upper case.
std::string DataSourceNameKey(const std::string& name);
bool SameDataSourceName(const std::string& a, const std::string& b);

// An entry's driver in plain words: its name, its library and whether the
// library is there ("driver \"X\", library /p/x.so (missing)"), or that
// the drivers' file lacks it; on Windows a driver installed for the other
// width only.
std::string DescribeDriver(const DataSourceEntry& entry, const DataSourceList& list);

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

// The same, among data sources already listed.
DataSourceLookup FindDataSource(const DataSourceList& list, const std::string& name);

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
