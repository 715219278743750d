// Holds a file open the way a Go program's os.Open does on Windows (read
// access, read and write shared, delete not), as windows_exporter holds a
// textfile while it reads it: "hold_open FILE MILLISECONDS" says "held" once
// the file is open and lets go after MILLISECONDS or when its standard input
// ends, whichever comes first. "hold_open FILE MILLISECONDS none" shares
// nothing, as an editor or a backup program may hold a file: any other open
// of it fails with a sharing violation.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

DWORD WINAPI ReadToEnd(void*)
{
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool shareNothing = argc == 4 && std::wcscmp(argv[3], L"none") == 0;
    if (argc != 3 && !shareNothing) {
        std::fputs("usage: hold_open FILE MILLISECONDS [none]\n", stderr);
        return 2;
    }
    const DWORD share = shareNothing ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_open: cannot open the file: error %lu\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    const HANDLE reader = CreateThread(nullptr, 0, ReadToEnd, nullptr, 0, nullptr);
    WaitForSingleObject(reader, static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    CloseHandle(file);
    std::puts("released");
    std::fflush(stdout);
    return 0;
}
