// The stage where a check failed, in one word that monitoring rules can
// match: read from all diagnostic records of the failed step, SQLSTATE
// classes first, then the known wording of drivers that give one SQLSTATE
// for different faults.
#ifndef PINGBASE_DIAGNOSIS_STAGE_H
#define PINGBASE_DIAGNOSIS_STAGE_H

#include "database.h"

enum class Stage {
    None,       // the check succeeded
    Settings,   // the settings file cannot be opened, no data source, a text over 23 characters
    Driver,     // data source or driver not found or not loadable (IM*)
    Network,    // the server could not be reached
    Login,      // the server answered and refused the user or password
    Connect,    // a failed connect that the records do not tell apart
    Timeout,    // HYT00, HYT01, or the tool's own deadline
    Query,      // the count statement was refused (42*: no permission, table missing)
    Count,      // any other failure of the count
    Probe       // no check was made: a process for it could not be started, or it ended without a report
};

// "settings", "driver", ...; "" for Stage::None.
const char* StageName(Stage stage);

// The step that failed: the connect (SQLOpenConnection) or the count
// (SQLCountQxs112Mnd). records are the DiagList of that step.
enum class FailedStep { Connect, Count };
Stage ClassifyFailure(FailedStep step, const DiagListRecord& records);

#endif
