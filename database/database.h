// Database check: the ODBC connection, the one count statement, its
// diagnostics and the release of the handles.
#ifndef PINGBASE_DATABASE_H
#define PINGBASE_DATABASE_H

#include <cstdint>

enum {
    DB_TEXT_SIZE = 24,          // data source name, user, password: 23 characters
    DIAG_STATE_SIZE = 256,
    DIAG_MESSAGE_SIZE = 1000
};

struct DiagRecordType {
    char sqlState[DIAG_STATE_SIZE];
    char messageText[DIAG_MESSAGE_SIZE];
    int32_t nativeError;
};

// The first diagnostic record of the last failed statement step.
extern DiagRecordType DiagRecord;


// 0 connected, -1 failed (a text over 23 characters is refused before any
// ODBC call). The three plain texts are wiped as soon as the connect returns.
int32_t SQLOpenConnection(const char* login, const char* password, const char* dataSource);

// 0 with *count set, or the failure status: -1 for a failed statement
// allocation, a failure without native code or a count that the driver
// does not give as an exact whole number from 0 up, the native error code of a
// failed execution or fetch, or the fetch's own return code.
int32_t SQLCountQxs112Mnd(int64_t* count);

// The count prints its own failure line (pingbase's text) unless a tool
// with a report of its own switches that off; on by default.
void SetCountMessages(int on);

// Called where a failed count would print that line (nullptr: nothing):
// a program that arms a deadline for the count disarms it here, so that
// the line never waits in stdio's buffer while a deadline can pass.
void SetBeforeCountMessage(void (*hook)());

// Fills the record from the first diagnostic record of the handle; returns
// the code of SQLGetDiagRec.
int32_t SQLReadDiag(int16_t handleType, void* handle, DiagRecordType* record);

// Frees what is still allocated, statement first, disconnecting first when
// connected; safe to call on any path and more than once.
void SQLReleaseHandles();

// The end of a successful check; always 0.
int32_t SQLCloseConnection();

// Optional timeouts in seconds, 0 for none (the driver's default).
void SetDatabaseTimeouts(int32_t loginSeconds, int32_t querySeconds);

// For tools that explain a check: every diagnostic record of each failed
// step, and what the driver says of itself. Off unless switched on, so that
// the check itself makes no call beyond its own.
enum { DIAG_LIST_MAX = 16 };
struct DiagListEntry {
    char step[16];
    char sqlState[8];
    int32_t nativeError;
    char messageText[DIAG_MESSAGE_SIZE];
};
struct DiagListRecord {
    int32_t count;
    DiagListEntry entries[DIAG_LIST_MAX];
};
extern DiagListRecord DiagList;
void SetDiagnosticsCollection(int on);

struct ConnectionInfoRecord {
    char driverName[128];
    char driverVersion[64];
    char dbmsName[128];
    char dbmsVersion[64];
};
// Only while connected; returns 0 when the driver answered.
int32_t SQLDescribeConnection(ConnectionInfoRecord* info);

#endif
