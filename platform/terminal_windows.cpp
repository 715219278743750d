// The console's echo on Windows: its input mode, without ENABLE_ECHO_INPUT.
#include "terminal.h"

#include "signal_cleanup.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace {

// The prompt's console and its mode before; one prompt at a time.
HANDLE input = nullptr;
DWORD saved = 0;

} // namespace

EchoGuard::EchoGuard()
{
    input = GetStdHandle(STD_INPUT_HANDLE);
    if (_isatty(_fileno(stdin)) && GetConsoleMode(input, &saved)) {
        cleanup_ = AddSignalCleanup(Restore, this);
        SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        active_ = true;
    }
}

void EchoGuard::Restore(void*)
{
    SetConsoleMode(input, saved);
    // Without echo the console showed no Enter either: the line the user
    // typed on ends here, not on the next prompt.
    const int ignored = _write(2, "\n", 1);
    (void)ignored;
}

EchoGuard::~EchoGuard()
{
    if (active_) {
        Restore(this);
        RemoveSignalCleanup(cleanup_);
    }
}

bool StdinIsTerminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

ConsoleRead ReadConsoleUnits(char16_t* units, size_t capacity, size_t* count)
{
    *count = 0;
    const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return ConsoleRead::NotAConsole;
    DWORD got = 0;
    if (!ReadConsoleW(console, units, static_cast<DWORD>(capacity), &got, nullptr))
        return ConsoleRead::Failed;
    *count = got;
    return ConsoleRead::Read;
}
