#include "secret_input.h"

#include "crypto.h"
#include "signal_cleanup.h"

#include <cerrno>
#include <cstddef>

#if defined(_WIN32)
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
EchoGuard::EchoGuard() : input_(GetStdHandle(STD_INPUT_HANDLE))
{
    if (_isatty(_fileno(stdin)) && GetConsoleMode(input_, &saved_)) {
        cleanup_ = AddSignalCleanup(Restore, this);
        SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        active_ = true;
    }
}

void EchoGuard::Restore(void* guard)
{
    const EchoGuard* self = static_cast<const EchoGuard*>(guard);
    SetConsoleMode(self->input_, self->saved_);
}

EchoGuard::~EchoGuard()
{
    if (active_) {
        Restore(this);
        RemoveSignalCleanup(cleanup_);
    }
}
#else
namespace {

// The guard whose prompt is open, for the stop and continue handlers.
const EchoGuard* volatile promptGuard = nullptr;

// The terminal's modes, set also from a background process group (after
// bg) without being stopped for it.
void SetModes(const termios* modes)
{
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &saved);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, modes);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

} // namespace

// Async-signal-safe: the terminal as it was, then the stop itself, with
// the default action; once continued, echo off again.
void EchoGuard::OnStop(int)
{
    const int savedErrno = errno;
    const EchoGuard* self = promptGuard;
    if (self != nullptr)
        Restore(const_cast<EchoGuard*>(self));
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);   // stops here until SIGCONT
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    struct sigaction again {};
    again.sa_handler = OnStop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (self != nullptr)
        SetModes(&self->quiet_);
    errno = savedErrno;
}

// Also after a SIGSTOP, which no handler sees: the shell may have given the
// terminal back with echo on.
void EchoGuard::OnContinue(int)
{
    const int savedErrno = errno;
    const EchoGuard* self = promptGuard;
    if (self != nullptr)
        SetModes(&self->quiet_);
    errno = savedErrno;
}

EchoGuard::EchoGuard()
{
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
        quiet_ = saved_;
        quiet_.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Registered first: a signal may come as soon as echo is off.
        cleanup_ = AddSignalCleanup(Restore, this);
        promptGuard = this;
        struct sigaction stop {};
        stop.sa_handler = OnStop;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGTSTP, nullptr, &previousStop_);
        // A stop that was ignored when the program started stays ignored.
        if (previousStop_.sa_handler == SIG_DFL)
            sigaction(SIGTSTP, &stop, nullptr);
        struct sigaction resume {};
        resume.sa_handler = OnContinue;
        sigemptyset(&resume.sa_mask);
        sigaction(SIGCONT, &resume, &previousContinue_);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet_);
        active_ = true;
    }
}

// Async-signal-safe: tcsetattr and write only.
void EchoGuard::Restore(void* guard)
{
    const EchoGuard* self = static_cast<const EchoGuard*>(guard);
    SetModes(&self->saved_);
    // The line the user typed on ends here, not on the next prompt.
    const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

EchoGuard::~EchoGuard()
{
    if (active_) {
        // The handlers go first, so that none switches echo off again.
        if (previousStop_.sa_handler == SIG_DFL)
            sigaction(SIGTSTP, &previousStop_, nullptr);
        sigaction(SIGCONT, &previousContinue_, nullptr);
        promptGuard = nullptr;
        Restore(this);
        RemoveSignalCleanup(cleanup_);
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

namespace {

// Standard input is read from its descriptor into this buffer, never
// through stdio, whose buffer would keep the secrets it passed on. Bytes
// are wiped once their line is taken, the rest when the program ends.
struct InputBuffer {
    unsigned char bytes[4096];
    size_t wiped = 0;   // bytes before this are wiped
    size_t next = 0;    // the next byte to take
    size_t end = 0;
    bool ended = false;
    int error = 0;   // errno of a read that failed, 0 at a plain end
    ~InputBuffer() { SecureWipe(bytes, sizeof bytes); }

    void WipeTaken()
    {
        SecureWipe(bytes + wiped, next - wiped);
        wiped = next;
    }

    // The next byte, or -1 at the end of the input (or a read error).
    int Take()
    {
        if (next == end) {
            WipeTaken();
            wiped = next = end = 0;
            if (ended)
                return -1;
#if defined(_WIN32)
            const int got = _read(0, bytes, sizeof bytes);
#else
            ssize_t got;
            do
                got = read(STDIN_FILENO, bytes, sizeof bytes);
            while (got < 0 && errno == EINTR);
#endif
            if (got <= 0) {
                ended = true;
                if (got < 0)
                    error = errno != 0 ? errno : EIO;
                return -1;
            }
            end = static_cast<size_t>(got);
        }
        return bytes[next++];
    }
};

InputBuffer input;

} // namespace

int SecretInputError()
{
    return input.error;
}

bool ReadSecretLine(std::string* line)
{
    WipeString(line);
    if (line->capacity() < 256)
        line->reserve(256);   // still empty: nothing is left behind
    int c;
    bool any = false;
    while ((c = input.Take()) >= 0) {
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
    input.WipeTaken();
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any;
}
