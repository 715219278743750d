// How much of a process's exit status its parent sees: where it is not all
// of it, a status that does not fit is passed on some other way.
#ifndef PINGBASE_EXIT_STATUS_H
#define PINGBASE_EXIT_STATUS_H

// true on Windows (the whole 32-bit DWORD), false on POSIX (the low byte).
bool ExitStatusKeepsAllBits();

#endif
