// pingbase: can the product's database be reached with the settings stored
// in its settings file? The answer is the exit status.
#include "arguments.h"
#include "database.h"
#include "deadline.h"
#include "driver.h"
#include "process_hygiene.h"

#include <cstdio>
#include <cstring>

int main(int narrowCount, char** narrowArguments)
{
    SecureProcessStart();
    // The count's own failure line is printed with its deadline disarmed.
    SetBeforeCountMessage(DisarmDeadline);
    Utf8Arguments arguments(narrowCount, narrowArguments);
    const int argc = arguments.Count();
    char** const argv = arguments.Values();

    if (argc < 2) {
        PrintBanner();
        PrintUsage();
        return EXIT_CONNECT_FAILED;
    }

    if (argc >= 3 && std::strcmp(argv[2], "/D") == 0)
        PrintBanner();

    if (!SettingsFileExists(argv[1])) {
        std::printf("ERROR: QUENDORIX.INI existiert nicht");
        return EXIT_FILE_MISSING;
    }

    return RunCheckSequence(argv[1]);
}
