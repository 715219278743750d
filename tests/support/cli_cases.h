// The command line's cases as data, shared by the tests of the Linux
// executable and of the Windows one under wine.
#ifndef PINGBASE_TEST_CLI_CASES_H
#define PINGBASE_TEST_CLI_CASES_H

#include <string>
#include <vector>

extern const std::string kBanner;
extern const std::string kUsage;

struct CliCase {
    const char* why;
    std::vector<std::string> args;
    std::string out;
    int status;
};

// Run in the folder that PrepareCliFolder sets up, with its odbc.ini and
// odbcinst.ini as the data sources (ODBCINI, ODBCSYSINI).
extern const std::vector<CliCase> kCliCases;

// An empty "Quendorix.ini", empty odbc.ini and odbcinst.ini, a subfolder
// "folder", a FIFO "fifo", a socket "socket" and "link.ini", a symbolic
// link to Quendorix.ini.
void PrepareCliFolder(const std::string& path);

#endif
