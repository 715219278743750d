// Every step of pingbase has a deadline, the default one without timeout
// settings, and so has each of the probe's: a timer signal watches the
// connect, with no thread beside the driver (which would make every run pay
// glibc's locked paths), and psqlODBC itself starts none.
#include "process.h"
#include "settings_text.h"
#include "silent_listener.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

int Threads(int pid)
{
    return static_cast<int>(FolderNames("/proc/" + std::to_string(pid) + "/task").size());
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

TEST(DeadlineThread, NoConnectHasAThreadBesideIt)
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
        std::vector<std::string> command;
        const char* loginTimeout;
        const char* why;
    } cases[] = {
        {{PINGBASE_EXE, settings}, UNSET, "no timeout setting: the default deadline"},
        {{PINGBASE_EXE, settings}, "30", "a login timeout"},
        // The probe's reading of the settings file had a thread of its own.
        {{PINGBASE_PROBE_EXE, settings, "-t", "30"}, UNSET, "the probe's deadline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CapturedProcess child = StartCaptured(c.command, {{"ODBCINI", ini},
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
        EXPECT_EQ(Threads(child.pid), 1);
        kill(child.pid, SIGKILL);
        const ProcessResult r = FinishCaptured(child);
        EXPECT_EQ(r.signal, SIGKILL) << r.out << r.err;
    }
}
