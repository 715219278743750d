#include "secret_input.h"

#include "crypto.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#if defined(_WIN32)
EchoGuard::EchoGuard() : input_(GetStdHandle(STD_INPUT_HANDLE))
{
    if (_isatty(_fileno(stdin)) && GetConsoleMode(input_, &saved_)) {
        SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        active_ = true;
    }
}

EchoGuard::~EchoGuard()
{
    if (active_)
        SetConsoleMode(input_, saved_);
}
#else
EchoGuard::EchoGuard()
{
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        active_ = true;
    }
}

EchoGuard::~EchoGuard()
{
    if (active_) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        std::fputc('\n', stderr);
    }
}
#endif

bool StdinIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

void WipeString(std::string* text)
{
    if (!text->empty())
        SecureWipe(&(*text)[0], text->size());
    text->clear();
}

bool ReadSecretLine(std::string* line)
{
    WipeString(line);
    if (line->capacity() < 256)
        line->reserve(256);   // still empty: nothing is left behind
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line->size() == line->capacity()) {
            std::string bigger;
            bigger.reserve(2 * line->capacity());
            bigger.assign(*line);
            WipeString(line);
            line->swap(bigger);
        }
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any;
}
