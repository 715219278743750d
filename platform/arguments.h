// The program's arguments in UTF-8 on every platform. On Windows they are
// taken as UTF-16 from the C runtime, not from main's narrow ones, which
// lose every character the ANSI code page cannot hold.
#ifndef PINGBASE_PLATFORM_ARGUMENTS_H
#define PINGBASE_PLATFORM_ARGUMENTS_H

#include <string>
#include <vector>

class Utf8Arguments {
public:
    // main's own arguments: used as they are except on Windows.
    Utf8Arguments(int argc, char** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    // "/?", as Windows programs are asked for their help, becomes --help
    // where it stands first, or second after a word that is no option (a
    // command, a settings file), on every platform. For the companions:
    // pingbase's own command line is fixed.
    void TakeHelpWord();

    int Count() const { return static_cast<int>(texts_.size()); }
    // argv-shaped: Count() texts and a null pointer, valid while this lives.
    char** Values() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

#endif
