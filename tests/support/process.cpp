#include "process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

const char* const UNSET = "\x01unset";

// In the child: becomes the program, searched on PATH, or exits 127.
[[noreturn]] static void Exec(const std::vector<std::string>& words)
{
    std::vector<char*> args;
    for (const auto& word : words)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

CapturedProcess StartCaptured(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              const std::string& input, const std::string& workingDirectory)
{
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    signal(SIGPIPE, SIG_IGN);
    CapturedProcess child;
    child.started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        for (const auto& [name, value] : env) {
            if (value == UNSET)
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        // PINGBASE_TEST_WRAPPER runs the child under a checker such as valgrind.
        std::vector<std::string> words;
        if (const char* wrapper = std::getenv("PINGBASE_TEST_WRAPPER")) {
            std::istringstream split(wrapper);
            for (std::string word; split >> word;)
                words.push_back(word);
        }
        words.insert(words.end(), argv.begin(), argv.end());
        Exec(words);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    child.pid = pid;
    child.in = inPipe[1];
    child.out = outPipe[0];
    child.err = errPipe[0];
    child.input = input;
    return child;
}

ProcessResult FinishCaptured(CapturedProcess& child, double limitSeconds)
{
    const pid_t pid = child.pid;
    int inFd = child.in;
    const int outFd = child.out;
    const int errFd = child.err;
    const std::string& input = child.input;
    size_t written = 0;
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    ProcessResult result;
    bool outOpen = true, errOpen = true;
    // Ends when the child has exited and its output is drained, even if a
    // process it left behind (wine's services, say) still holds the pipes.
    int status = 0;
    bool reaped = false;
    auto ended = child.started;
    bool killed = false;
    while (outOpen || errOpen) {
        if (!reaped && !killed && limitSeconds > 0
            && std::chrono::steady_clock::now() - child.started > std::chrono::duration<double>(limitSeconds)) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (!reaped) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                reaped = true;
                ended = std::chrono::steady_clock::now();
                fcntl(outFd, F_SETFL, O_NONBLOCK);
                fcntl(errFd, F_SETFL, O_NONBLOCK);
            }
        }
        struct pollfd fds[3];
        int n = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (outOpen) { fds[n] = {outFd, POLLIN, 0}; outIndex = n++; }
        if (errOpen) { fds[n] = {errFd, POLLIN, 0}; errIndex = n++; }
        if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIndex = n++; }
        const int ready = poll(fds, n, reaped ? 0 : 50);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        char buffer[65536];
        if (outIndex >= 0 && (reaped || (fds[outIndex].revents & (POLLIN | POLLHUP | POLLERR)))) {
            const ssize_t got = read(outFd, buffer, sizeof buffer);
            if (got <= 0) outOpen = false; else result.out.append(buffer, got);
        }
        if (errIndex >= 0 && (reaped || (fds[errIndex].revents & (POLLIN | POLLHUP | POLLERR)))) {
            const ssize_t got = read(errFd, buffer, sizeof buffer);
            if (got <= 0) errOpen = false; else result.err.append(buffer, got);
        }
        if (inIndex >= 0 && fds[inIndex].revents) {
            const ssize_t put = write(inFd, input.data() + written, input.size() - written);
            if (put > 0)
                written += put;
            if (put < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    close(outFd);
    close(errFd);
    while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!reaped)
        ended = std::chrono::steady_clock::now();
    child.pid = -1;
    result.seconds = std::chrono::duration<double>(ended - child.started).count();
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& input, const std::string& workingDirectory, double limitSeconds)
{
    CapturedProcess child = StartCaptured(argv, env, input, workingDirectory);
    return FinishCaptured(child, limitSeconds);
}

int StartProcess(const std::vector<std::string>& argv, const std::string& input)
{
    int inPipe[2];
    if (pipe(inPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        close(inPipe[0]);
        close(inPipe[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        Exec(argv);
    }
    close(inPipe[0]);
    signal(SIGPIPE, SIG_IGN);
    if (write(inPipe[1], input.data(), input.size()) < 0)
        std::perror("write");
    // Kept open: psql waits at the end of its input for more.
    return pid;
}

void StopProcess(int pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // The process's id in the name lets leftovers.sh tell a killed test's
    // folder from a running one's.
    std::string folder = base && *base ? base : "/tmp";
    // The probe names settings files without a doubled "/": so does the path.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string pattern = folder + "/pingbase-test-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

TempDir::~TempDir()
{
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

std::string TempDir::Write(const std::string& name, const std::string& content, int mode) const
{
    const std::string file = path + "/" + name;
    {
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    chmod(file.c_str(), static_cast<mode_t>(mode));
    return file;
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::set<std::string> FolderNames(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

bool MakeTwoHoursOld(const std::string& path)
{
    const time_t then = time(nullptr) - 2 * 3600;
    const struct timeval times[2] = {{then, 0}, {then, 0}};
    return lutimes(path.c_str(), times) == 0;   // a link's own times, not its target's
}

unsigned FileMode(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}
