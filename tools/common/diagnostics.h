// What a diagnostic record means, in words that read the same in every
// locale: the class of its SQLSTATE.
#ifndef PINGBASE_TOOLS_DIAGNOSTICS_H
#define PINGBASE_TOOLS_DIAGNOSTICS_H

const char* DiagnosticClass(const char* sqlState);

#endif
