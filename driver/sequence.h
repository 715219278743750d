// The check sequence: the lookups, the connect, the count and the close, in
// pingbase's order, written once. pingbase runs it; the companions run the
// same sequence and observe it through hooks, so that what they report is
// what pingbase does.
#ifndef PINGBASE_DRIVER_SEQUENCE_H
#define PINGBASE_DRIVER_SEQUENCE_H

#include "database.h"
#include "settings.h"

#include <cstdint>

enum class CheckStep { Settings, Connect, Count, Close };

// One lookup as the sequence made it (NET8 is consulted only when SQLSERVER
// gave nothing).
struct LookupRecord {
    bool consulted;
    IniLookupTraceRecord trace;
    char key[INI_FIELD_SIZE];      // of the entry that answered
};

// What the sequence did, handed to the observers after each step.
struct CheckOutcome {
    CheckStep reached;             // the last step begun, or refused
    bool refused;                  // an observer's Before refused that step: it did not run
    bool fileMissing;              // the presence test failed
    int openError;                 // its errno (0: not a regular file)
    LookupRecord server, net8, login, pass;
    int32_t connectStatus;         // SQLOpenConnection's, once the connect step ended
    int32_t countStatus;           // SQLCountQxs112Mnd's, once the count step ended
    int64_t clients;
    DiagListRecord diagnostics;    // of the step that failed, where collection is on
    int32_t exitStatus;            // pingbase's, once the sequence ended
};

// The hooks. Before a step: false refuses it (a deadline that cannot be
// armed), and it then fails with status -1 as a passed deadline would.
// After a step, its outcome; for a failed step, before its handles are
// released. ConnectSettings holds the plain texts from After(Settings)
// until After(Connect) has returned, and is wiped then on every path.
class CheckObserver {
public:
    virtual ~CheckObserver() = default;
    virtual bool Before(CheckStep step, const CheckOutcome& sofar);
    virtual void After(CheckStep step, const CheckOutcome& sofar);
    // Each lookup as it answered; IniEntry holds the answering entry, its
    // value decrypted, only during the call.
    virtual void Looked(const char* key, const LookupRecord& lookup);
};

// Whether the sequence makes the presence test itself (within the Settings
// step, so that an observer's deadline holds over it) or the caller made it.
enum class Presence { Checked, Check };

CheckOutcome RunCheckSteps(const char* path, Presence presence, CheckObserver& observer);

#endif
