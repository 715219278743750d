#include "arguments.h"

#if defined(_WIN32)
#include "utf16.h"

#include <windows.h>

// The C runtime's own split of the wide command line, by the same rules as
// main's narrow arguments (CommandLineToArgvW would differ in places and
// needs SHELL32.dll); _dowildcard is what main's arguments were made with.
extern "C" {
struct PingbaseStartupInfo {
    int newMode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int doWildcard, PingbaseStartupInfo* info);
extern int _dowildcard;
}
#endif

Utf8Arguments::Utf8Arguments(int argc, char** argv)
{
#if defined(_WIN32)
    int wideCount = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    PingbaseStartupInfo info{0};
    if (__wgetmainargs(&wideCount, &wide, &environment, _dowildcard, &info) == 0 && wide != nullptr) {
        for (int i = 0; i < wideCount; ++i)
            texts_.push_back(Utf8FromUtf16(wide[i]));
    } else {
        texts_.assign(argv, argv + argc);   // the narrow ones rather than none
    }
#else
    texts_.assign(argv, argv + argc);
#endif
    for (std::string& text : texts_)
        pointers_.push_back(&text[0]);
    pointers_.push_back(nullptr);
}

void Utf8Arguments::TakeHelpWord()
{
    for (size_t i = 1; i < texts_.size() && i <= 2; ++i) {
        if (texts_[i] == "/?") {
            texts_[i] = "--help";
            pointers_[i] = &texts_[i][0];
            return;
        }
        if (texts_[i].empty() || texts_[i][0] == '-')
            return;
    }
}
