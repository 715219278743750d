// Every step of pingbase has a deadline, the default one without timeout
// settings: the watchdog thread waits beside the connect either way, and
// psqlODBC itself starts no thread.
#include "process.h"
#include "settings_text.h"
#include "silent_listener.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

int Threads(int pid)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// The driver is loaded in the connect, after its deadline was armed.
bool DriverLoaded(int pid)
{
    return ReadFileText("/proc/" + std::to_string(pid) + "/maps").find("psqlodbcw.so") != std::string::npos;
}

bool Exited(int pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

TEST(DeadlineThread, EveryConnectHasTheWatchdogBesideIt)
{
    // The server never answers, so the check waits in its connect as long
    // as the test looks; psqlODBC itself starts no thread.
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    TempDir dir;
    const std::string ini = dir.Write("odbc.ini", "[pg_hang]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n"
                                                  "Servername=127.0.0.1\nPort=" + std::to_string(listener.Port())
                                                  + "\nDatabase=qxdb\n");
    const std::string settings = dir.Write("settings.ini", ConnectFile("pg_hang", "qxuser", "secret"));
    const struct {
        const char* loginTimeout;
        int threads;
        const char* why;
    } cases[] = {
        {UNSET, 2, "no timeout setting: the default deadline's watchdog"},
        {"30", 2, "a login timeout: the watchdog waits beside the connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CapturedProcess child = StartCaptured({PINGBASE_EXE, settings}, {{"ODBCINI", ini},
                                                                         {"PINGBASE_LOGIN_TIMEOUT", c.loginTimeout},
                                                                         {"PINGBASE_QUERY_TIMEOUT", UNSET}});
        // A run under valgrind takes far longer to get there than a plain one.
        bool connecting = false;
        for (int i = 0; i < 1200 && !connecting; ++i) {
            if (Exited(child.pid))
                break;
            connecting = DriverLoaded(child.pid);
            if (!connecting)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(connecting);
        EXPECT_EQ(Threads(child.pid), c.threads);
        kill(child.pid, SIGKILL);
        const ProcessResult r = FinishCaptured(child);
        EXPECT_EQ(r.signal, SIGKILL) << r.out << r.err;
    }
}
