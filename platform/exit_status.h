// How much of a process's exit status its parent sees: a status that does
// not fit is passed on some other way.
#ifndef PINGBASE_EXIT_STATUS_H
#define PINGBASE_EXIT_STATUS_H

// 32 on Windows (the whole DWORD), 8 on POSIX (the low byte).
int ExitStatusBits();

#endif
