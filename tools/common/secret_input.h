// Secrets from standard input: read without echo on a terminal, into
// buffers that are wiped rather than freed with the text still in them.
#ifndef PINGBASE_TOOLS_SECRET_INPUT_H
#define PINGBASE_TOOLS_SECRET_INPUT_H

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#endif

// Echo off on a terminal for as long as the guard lives. Stopped there
// (Ctrl-Z, SIGTSTP) the program gives the terminal back as it found it;
// continued (fg, SIGCONT), it switches echo off again before the next byte
// is read, whatever the shell did to the terminal meanwhile.
class EchoGuard {
public:
    EchoGuard();
    ~EchoGuard();
    EchoGuard(const EchoGuard&) = delete;
    EchoGuard& operator=(const EchoGuard&) = delete;

private:
    static void Restore(void* guard);   // also run by a signal that ends the program
    int cleanup_ = -1;
#if defined(_WIN32)
    HANDLE input_;
    DWORD saved_ = 0;
#else
    static void OnStop(int);
    static void OnContinue(int);
    termios saved_{};
    termios quiet_{};
    struct sigaction previousStop_ {};
    struct sigaction previousContinue_ {};
#endif
    bool active_ = false;
};

bool StdinIsTerminal();

// Wipes the text's bytes and leaves it empty.
void WipeString(std::string* text);

// One line of standard input without its line end (LF or CR LF); false at
// the end of the input. The line is a secret: its buffer never grows on its
// own, so no freed copy of it is left behind. Standard input is read from
// descriptor 0 into a buffer of this module that is wiped, never through
// stdio; nothing else may read stdin.
bool ReadSecretLine(std::string* line);

// 0 when ReadSecretLine's false was the end of the input; the errno of the
// read that failed otherwise (standard input on a folder: EISDIR), so that
// a failed read is not taken for an empty input.
int SecretInputError();

#endif
