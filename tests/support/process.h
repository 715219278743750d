// Runs an executable as a child process and captures what it wrote.
#ifndef PINGBASE_TEST_PROCESS_H
#define PINGBASE_TEST_PROCESS_H

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;      // exit status, when it exited
    int signal = 0;       // the signal that ended it, 0 when it exited
    double seconds = 0;   // wall-clock time it ran
};

// env: variables set for the child; a name with the value "\x01unset" is
// removed. input is written to its standard input. limitSeconds > 0: a
// child still running after so long is killed (signal SIGKILL).
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         const std::string& input = "", const std::string& workingDirectory = "",
                         double limitSeconds = 0);

extern const char* const UNSET;

// A child started as RunProcess starts it, whose output is collected later,
// so that a test can act on the world while it runs.
struct CapturedProcess {
    int pid = -1;
    int in = -1, out = -1, err = -1;
    std::string input;
    std::chrono::steady_clock::time_point started;
};
CapturedProcess StartCaptured(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& env = {},
                              const std::string& input = "", const std::string& workingDirectory = "");
// Waits for its end; seconds runs from its start to its exit. With a limit,
// a child still running after that many seconds is killed (SIGKILL).
ProcessResult FinishCaptured(CapturedProcess& child, double limitSeconds = 0);

// A child left running, its standard input fed and closed, output dropped.
int StartProcess(const std::vector<std::string>& argv, const std::string& input);
void StopProcess(int pid);

// A fresh folder under the system's temporary folder, removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string Write(const std::string& name, const std::string& content, int mode = 0600) const;
};

std::string ReadFileText(const std::string& path);

// The names in a folder, without "." and "..": what a test sees left behind.
std::set<std::string> FolderNames(const std::string& folder);

// A file's permission bits, 0 when it cannot be looked at.
unsigned FileMode(const std::string& path);

// Sets a file's (or a link's own) access and modification times two hours back, as a run long
// gone left it; false when it cannot.
bool MakeTwoHoursOld(const std::string& path);

#endif
