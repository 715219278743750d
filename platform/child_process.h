// A child process run for a bounded time: its standard output read through
// a pipe, and the child ended from outside when its time is up, so that a
// call inside it that nothing can interrupt (a driver waiting on a silent
// server, a read of a hung file) ends with it. A child whose parent dies
// is ended too where the platform allows (Linux, Windows).
#ifndef PINGBASE_PLATFORM_CHILD_PROCESS_H
#define PINGBASE_PLATFORM_CHILD_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

struct ChildRun {
    bool started = false;   // false: error says why
    std::string error;
    std::string output;     // all it wrote to its standard output before it ended
    bool timedOut = false;  // it was still running at the deadline and was ended
    int exitStatus = -1;    // when it exited by itself
};

// The path of the running program, for starting it again; "" when unknown.
std::string OwnExecutablePath();

// Runs argv (argv[0] the program's path, every text UTF-8) with standard
// input from nowhere and standard error shared, until it exits or deadline
// passes.
ChildRun RunChildUntil(const std::vector<std::string>& argv, std::chrono::steady_clock::time_point deadline);

#endif
