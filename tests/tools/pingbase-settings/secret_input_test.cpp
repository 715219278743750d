// Secrets from standard input leave no copy behind once wiped.
#include "crypto.h"
#include "secret_input.h"

#include "memory_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const unsigned char kMask = kMemoryScanMask;

} // namespace

// The secret as the first line and after another: the module's buffer
// wipes what each line took, not only what the first took.
TEST(SecretInput, ALineLeavesNoCopyOnceWiped)
{
    for (const std::string before : {"", "a line before it\n"}) {
        SCOPED_TRACE(before.empty() ? "the first line" : "the second line");
        int secretPipe[2], maskedPipe[2];
        ASSERT_EQ(pipe(secretPipe), 0);
        ASSERT_EQ(pipe(maskedPipe), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(secretPipe[0], STDIN_FILENO);
            close(secretPipe[0]);
            close(secretPipe[1]);
            close(maskedPipe[1]);
            char masked[64] = {0};
            const ssize_t got = read(maskedPipe[0], masked, sizeof masked);
            const std::string needle(masked, got > 0 ? static_cast<size_t>(got) : 0);
            std::string line;
            if (!before.empty() && (!ReadSecretLine(&line) || line + "\n" != before))
                _exit(2);
            if (!ReadSecretLine(&line) || line.size() != needle.size())
                _exit(2);
            for (size_t i = 0; i < line.size(); ++i)
                if ((static_cast<unsigned char>(line[i]) ^ kMask) != static_cast<unsigned char>(needle[i]))
                    _exit(3);
            if (!InMemory(needle))
                _exit(4);   // the search itself must find the secret while it is there
            // Emptying the string alone zeroes only its first byte: every byte
            // where the line held the secret is looked at, and the secret without
            // its first byte is looked for everywhere.
            const char* held = line.data();
            WipeString(&line);
            for (size_t i = 0; i < needle.size(); ++i)
                if ((static_cast<unsigned char>(held[i]) ^ kMask) == static_cast<unsigned char>(needle[i]))
                    _exit(1);
            _exit(InMemory(needle.substr(1)) ? 1 : 0);
        }
        close(secretPipe[0]);
        close(maskedPipe[0]);
        // Made only after the fork, so that the child holds it only as read.
        std::mt19937 random(std::random_device{}());
        std::string secret, masked;
        for (int i = 0; i < 20; ++i) {
            secret.push_back(static_cast<char>('a' + random() % 26));
            masked.push_back(static_cast<char>(secret.back() ^ kMask));
        }
        ASSERT_EQ(write(maskedPipe[1], masked.data(), masked.size()), static_cast<ssize_t>(masked.size()));
        close(maskedPipe[1]);
        const std::string input = before + secret + "\nthe next line\n";
        ASSERT_EQ(write(secretPipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(secretPipe[1]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a copy is left; 2-4: the secret was not read as sent";
    }
}

TEST(SecretInput, LinesOfAnyLengthAndLineEnd)
{
    // Longer than the line's first reservation and than one read of the
    // input, a CR LF end, and a last line without a line end.
    const std::string longLine(5000, 'x');
    const std::string input = longLine + "\nshort\r\n\nlast";
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        std::string line, seen;
        while (ReadSecretLine(&line))
            seen += "[" + line + "]";
        const ssize_t put = write(out[1], seen.data(), seen.size());
        _exit(put == static_cast<ssize_t>(seen.size()) ? 0 : 1);
    }
    close(in[0]);
    close(out[1]);
    ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(seen, "[" + longLine + "][short][][last]");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a console gives as UTF-16, in the reads it came in, as UTF-8.
TEST(SecretInput, ConsoleUnitsAsUtf8)
{
    const struct {
        const char* why;
        std::vector<std::u16string> reads;   // the last one ends the input
        std::string utf8;
    } cases[] = {
        {"ASCII with the console's line end", {u"s3cret\r\n"}, "s3cret\r\n"},
        {"two and three bytes: cp1252's a-umlaut and euro sign", {u"Geheimnis-\u00E41\u20AC"},
         "Geheimnis-\xC3\xA4" "1\xE2\x82\xAC"},
        {"a pair of surrogates", {u"x\U0001F511y"}, "x\xF0\x9F\x94\x91y"},
        {"a pair split between two reads", {u"x\xD83D", u"\xDD11y"}, "x\xF0\x9F\x94\x91y"},
        {"a high surrogate without its low one", {u"x\xD83Dy"}, "x\xEF\xBF\xBDy"},
        {"a low surrogate alone", {u"x\xDD11y"}, "x\xEF\xBF\xBDy"},
        {"a high surrogate at the end of the input", {u"x\xD83D", u""}, "x\xEF\xBF\xBD"},
        {"the largest and smallest of each length", {u"\u007F\u0080\u07FF\u0800\uFFFF"},
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string utf8;
        char16_t pending = 0;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            const std::u16string& units = c.reads[i];
            std::vector<unsigned char> out(3 * units.size() + 3, 0xEE);
            const size_t written =
                Utf8FromConsoleUnits(units.data(), units.size(), i + 1 == c.reads.size(), &pending, out.data());
            ASSERT_LE(written, out.size());
            utf8.append(reinterpret_cast<const char*>(out.data()), written);
        }
        EXPECT_EQ(utf8, c.utf8);
        EXPECT_EQ(pending, 0);
    }
}
