// The terminal's echo, off while a secret is typed.
#ifndef PINGBASE_TERMINAL_H
#define PINGBASE_TERMINAL_H

#include <cstddef>

// Echo off on a terminal for as long as the guard lives; one guard at a
// time. Stopped there (Ctrl-Z, SIGTSTP) the program gives the terminal back
// as it found it; continued (fg, SIGCONT), it switches echo off again before
// the next byte is read, whatever the shell did to the terminal meanwhile.
// A signal that ends the program gives the terminal back too. Giving it
// back ends the line the user typed on, whose Enter was not echoed.
class EchoGuard {
public:
    EchoGuard();
    ~EchoGuard();
    EchoGuard(const EchoGuard&) = delete;
    EchoGuard& operator=(const EchoGuard&) = delete;

private:
    static void Restore(void* guard);   // also run by a signal that ends the program
    int cleanup_ = -1;
    bool active_ = false;
};

bool StdinIsTerminal();

// What is typed at the console that is standard input, as the console holds
// it (UTF-16), so that no code page stands between the keys and the text:
// Windows reads it so (ReadConsoleW: a line at a time, ending CR LF);
// elsewhere, and for a pipe or a file, it is NotAConsole. Up to capacity
// units into units, *count of them (0 at the end of the input).
enum class ConsoleRead { NotAConsole, Read, Failed };
ConsoleRead ReadConsoleUnits(char16_t* units, size_t capacity, size_t* count);

#endif
