// write: a settings file with the entries SQLSERVER, LOGIN and PASS, the
// password from standard input; refuses what pingbase would refuse or
// misread.
#include "commands.h"

#include "secret_input.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

static bool HasLineBreakOrSeparator(const std::string& text)
{
    return text.find_first_of(";\r\n\x1A") != std::string::npos;
}

int RunWrite(const WriteOptions& options)
{
    if (options.dsn.empty())
        return UsageError("the data source name is empty");
    if (options.dsn.size() > kMaxConnectText || options.login.size() > kMaxConnectText)
        return UsageError("pingbase refuses a data source name or user over 23 characters");
    const std::string& section = options.section;
    if (section.empty() || HasLineBreakOrSeparator(section) || section.size() > 150)
        return UsageError("the section must be 1 to 150 characters without \";\" or a line end "
                          "(an empty section answers every lookup)");
    char* end = nullptr;
    errno = 0;
    const long long client = std::strtoll(options.client.c_str(), &end, 10);
    if (options.client.empty() || *end != '\0' || errno != 0 || client < INT32_MIN || client > INT32_MAX)
        return UsageError("--client takes a whole number");
    if (client == 0)
        return UsageError("client 0 answers every lookup; choose another client number");

    if (StdinIsTerminal())
        std::fprintf(stderr, "Password: ");
    std::string password;
    {
        EchoGuard guard;
        ReadSecretLine(&password);
    }
    if (password.size() > kMaxConnectText) {
        WipeString(&password);
        return UsageError("pingbase refuses a password over 23 characters");
    }
    const char* keys[3] = {"SQLSERVER", "LOGIN", "PASS"};
    const std::string* values[3] = {&options.dsn, &options.login, &password};
    for (int i = 0; i < 3; ++i)
        std::printf("[%s];%s;\n%lld;%s;%s\n", keys[i], section.c_str(), client, keys[i],
                    StoredValue(*values[i]).c_str());
    WipeString(&password);
    return EXIT_OK;
}
