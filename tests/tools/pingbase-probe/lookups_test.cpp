// The lookups that the probe's -vv shows leave no decrypted password
// behind.
#include "check.h"
#include "sequence.h"

#include "memory_scan.h"
#include "process.h"
#include "settings_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child; its exit status.
template <typename Body> int InChild(Body body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(ProbeLookups, ThePasswordIsWipedOnceTheLinesAreMade)
{
    // Only masked in this process: the plain text is made in a child that
    // writes the file and ends, so the one that looks has none of its own.
    std::mt19937 random(std::random_device{}());
    std::string masked;
    // Nearly the longest a value can be (200 digits: 96 characters), so that
    // its buffer is of a size few others take.
    for (int i = 0; i < 90; ++i)
        masked.push_back(static_cast<char>(('a' + random() % 26) ^ kMemoryScanMask));
    TempDir dir;
    const std::string path = dir.path + "/Quendorix.ini";
    ASSERT_EQ(InChild([&] {
                  std::string plain;
                  for (char c : masked)
                      plain.push_back(static_cast<char>(c ^ kMemoryScanMask));
                  std::ofstream(path) << ConnectFile("qxdsn", "qxuser", plain);
                  return 0;
              }),
              0);
    // The end of the password: a freed buffer keeps what the allocator's
    // own words do not overwrite at its start.
    const std::string tail = masked.substr(16);
    const int status = InChild([&] {
        // -vv, the connect refused (as a deadline that cannot be armed
        // refuses it), so that no driver is needed.
        int arms = 0;
        AttemptPlan plan;
        plan.deadline = Clock::now() + std::chrono::seconds(10);
        plan.lookups = true;
        plan.arm = [&arms](double, const CheckResult&, std::string*) { return ++arms == 1; };
        plan.disarm = [] {};
        const CheckResult result = RunCheck(path, plan);
        const std::vector<std::string>& lines = result.lookupLines;
        if (lines.size() != 4 || lines[3].find("(90 characters)") == std::string::npos)
            return 2;
        if (InMemory(tail))
            return 1;
        // The search finds it while it is there.
        struct Keeper : CheckObserver {
            std::string held;
            void Looked(const char* key, const LookupRecord&) override
            {
                if (std::string(key) == "PASS")
                    held = IniEntry.value;
            }
        } keeper;
        RunCheckSteps(path.c_str(), Presence::Check, keeper);
        return InMemory(tail) ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: a copy is left; 2: the lookups did not find it; 3: the search cannot see it";
}
