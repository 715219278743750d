// write: a settings file with the entries SQLSERVER, LOGIN and PASS, the
// password from standard input; refuses what pingbase would refuse or
// misread. With --output the file appears whole or not at all.
#include "commands.h"

#include "atomic_file.h"
#include "console.h"
#include "crypto.h"
#include "secret_input.h"
#include "stored_text.h"
#include "terminal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>

static bool HasLineBreakOrSeparator(const std::string& text)
{
    return text.find_first_of(";\r\n\x1A") != std::string::npos;
}

// The stored text would end at a zero byte and break at a line end.
static bool HasZeroOrLineEnd(const std::string& text)
{
    return text.find_first_of(std::string("\0\r\n", 3)) != std::string::npos;
}

// Why a text cannot be stored as pingbase sends it ("" when it can); what:
// "the user". A secret's character is not named.
static std::string Unstorable(const char* what, const std::string& character)
{
    if (character.empty())
        return std::string(what) + " is not UTF-8 text, or holds a character that " + StoredTextEncoding()
               + " cannot hold: pingbase could not send it";
    return std::string(what) + " holds " + character + ", which " + StoredTextEncoding()
           + " cannot hold: pingbase could not send it";
}

int RunWrite(const WriteOptions& options)
{
    if (options.dsn.empty())
        return UsageError("the data source name is empty");
    // Stored as pingbase's connect reads them: on Windows in the ANSI code page.
    std::string dsn, login, character;
    if (!StoredTextFromUtf8(options.dsn, &dsn, &character))
        return UsageError(Unstorable("the data source name", character));
    if (!StoredTextFromUtf8(options.login, &login, &character))
        return UsageError(Unstorable("the user", character));
    if (dsn.size() > kMaxConnectText || login.size() > kMaxConnectText)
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

    // Before the prompt, so that nobody types a password for a file that
    // will not be written.
    AtomicFile file;
    FILE* out = stdout;
    if (!options.output.empty()) {
        if (!file.Open(options.output, options.force ? AtomicFile::REPLACE_EXISTING : AtomicFile::REFUSE_EXISTING, 0600)) {
            // The hint only where --force would help: not for a missing folder or a path too long.
            return UsageError(file.Error() + (file.RefusedExisting() ? " (--force replaces it)" : ""));
        }
        out = file.Stream();
    }

    if (StdinIsTerminal())
        PrintUtf8(stderr, "Password: ");
    std::string password;
    bool given = false;
    {
        EchoGuard guard;
        given = ReadSecretLine(&password);
    }
    const char* refusal = nullptr;
    std::string readFailure;
    std::string stored;
    const std::string unstorable = Unstorable("the password", "");
    if (!given && SecretInputError() != 0) {
        readFailure = std::string("cannot read standard input: ") + std::strerror(SecretInputError());
        refusal = readFailure.c_str();
    } else if (!given)
        refusal = "no password on standard input";
    else if (!StoredTextFromUtf8(password, &stored, nullptr))
        refusal = unstorable.c_str();
    else if (stored.size() > kMaxConnectText)
        refusal = "pingbase refuses a password over 23 characters";
    else if (HasZeroOrLineEnd(password))
        refusal = "the password holds a zero byte, CR or LF: its stored text would end or break there";
    if (refusal != nullptr) {
        WipeString(&password);
        WipeString(&stored);
        return UsageError(refusal);   // the file abandoned: the target stays as it was
    }
    if (password.empty())
        PrintUtf8(stderr, "pingbase-settings: warning: the password is empty\n");
    WarnOfTrailingBlank(password, "the password");

    const char* keys[3] = {"SQLSERVER", "LOGIN", "PASS"};
    const std::string* values[3] = {&dsn, &login, &stored};
    for (int i = 0; i < 3; ++i)
        std::fprintf(out, "[%s];%s;\n%lld;%s;%s\n", keys[i], section.c_str(), client, keys[i],
                     StoredValue(*values[i]).c_str());
    WipeString(&password);
    WipeString(&stored);
    if (!options.output.empty() && !file.Commit())
        return UsageError(file.Error());
    return EXIT_OK;
}
