// Check driver: console texts, the check sequence and the exit status.
#ifndef PINGBASE_DRIVER_H
#define PINGBASE_DRIVER_H

#include <cstdint>

// Exit statuses. The product's scripts branch on these values, so they stay
// what they have always been.
enum {
    EXIT_CHECK_OK = 100,        // connected and the client table counted
    EXIT_CONNECT_FAILED = 99,   // no settings-file argument, or the connect failed
    EXIT_FILE_MISSING = 97,     // the settings file cannot be opened
    EXIT_STATUS_UNMAPPED = 255  // a failed count whose code cannot pass through 8 bits
};

enum { CONNECT_TEXT_SIZE = 200 };

struct ConnectSettingsRecord {
    char dataSource[CONNECT_TEXT_SIZE];
    char login[CONNECT_TEXT_SIZE];
    char password[CONNECT_TEXT_SIZE];
};

extern ConnectSettingsRecord ConnectSettings;
extern int64_t ClientCount;

void PrintBanner();
void PrintUsage();

// 1 when the settings file can be opened for reading.
int SettingsFileExists(const char* path);

// The check after the presence test: lookups, connect, count, verdict.
// Returns the exit status.
int32_t RunCheckSequence(const char* path);

// The exit status for a failed count: no failure may read as the 100 of a
// counted table, nor, where only 8 bits survive, as 0, 97, 99 or 100.
int32_t CountFailureExitStatus(int32_t status);

// Reads PINGBASE_LOGIN_TIMEOUT and PINGBASE_QUERY_TIMEOUT into the database
// settings. Prints the refusal and returns 0 for a value that is not a whole
// number from 1 to 3600; an unset or empty variable means no timeout for the
// driver (and the default deadline for the step).
int ReadTimeoutSettings();

// What ReadTimeoutSettings accepted, in seconds, 0 for none. Each also
// bounds its step (the connect, the count) with a hard deadline that is
// DEADLINE_GRACE_SECONDS longer: a driver that honours its timeout gets
// that long to report in its own words first.
int32_t LoginTimeoutSetting();
int32_t QueryTimeoutSetting();
enum { DEADLINE_GRACE_SECONDS = 2 };

// The hard deadline of a step whose timeout setting is unset: nothing waits
// for ever by default. The driver is not told it, so it behaves as without
// a timeout until the deadline passes. The build's
// PINGBASE_DEFAULT_DEADLINE_SECONDS, 60 unless overridden.
int32_t DefaultDeadlineSeconds();

// The hard deadline of a step whose timeout setting is timeoutSeconds (0:
// none set, the default deadline), in seconds.
int32_t StepDeadlineSeconds(int32_t timeoutSeconds);

// Arms the hard deadline of a step whose timeout setting is timeoutSeconds
// (0: none set, the default deadline): text and exitStatus are what the
// process ends with when it passes. 1 when the step may run; a deadline
// that cannot be armed fails the step as a passed one would. DisarmDeadline
// ends it.
int ArmStepDeadline(int32_t timeoutSeconds, const char* text, int32_t exitStatus);

#endif
