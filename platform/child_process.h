// A child process run for a bounded time: its report read through a channel
// of its own (never its standard output, which the drivers it loads and
// their traces share), and the child ended from outside when its time is
// up, so that a call inside it that nothing can interrupt (a driver waiting
// on a silent server, a read of a hung file) ends with it. A child whose
// parent dies is ended too where the platform allows (Linux, Windows). The
// child gets no descriptor or handle of this process but its standard
// input (from nowhere), output and error and the channel.
#ifndef PINGBASE_PLATFORM_CHILD_PROCESS_H
#define PINGBASE_PLATFORM_CHILD_PROCESS_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A child ended from outside that has not gone yet: a read of a hung file
// system holds it beyond any kill's reach until the read returns.
struct LingeringChild;

struct ChildRun {
    bool started = false;   // false: error says why (no process could be made)
    std::string error;
    std::string report;     // all it wrote on its report channel before it ended
    bool timedOut = false;  // it was still running at the deadline and was ended
    int exitStatus = -1;    // when it exited by itself
    // Ended at the deadline but not gone: start no other child for the same
    // work beside it (WaitUntilGone). Null once it went.
    std::shared_ptr<LingeringChild> lingering;
};

// Stands for the report channel among a child's arguments: the run puts
// the channel's number (a descriptor on POSIX, a handle on Windows) in its
// place.
inline constexpr char kReportChannelArgument[] = "\x01report-channel";

// Runs the program that is running now, with arguments after argv[0]: the
// image this process runs even when its file was replaced or removed since
// (Linux: the kernel's own link to the image, never the path it names).
// Windows starts a process from a path only: the module's, whose file
// cannot be removed or written while it runs, but can be renamed away and
// another put in its place, which the child would then be. Every text
// UTF-8. Its
// standard input from nowhere, its standard output and error shared, until
// it exits or deadline passes.
ChildRun RunThisProgramUntil(const std::vector<std::string>& arguments, std::chrono::steady_clock::time_point deadline);

// The same for another program: argv[0] its path.
ChildRun RunChildUntil(const std::vector<std::string>& argv, std::chrono::steady_clock::time_point deadline);

// Waits until a lingering child is gone or until passes; true once it went.
bool WaitUntilGone(const std::shared_ptr<LingeringChild>& child, std::chrono::steady_clock::time_point until);

// The child's side: the channel that kReportChannelArgument became, kept
// from whatever the child starts in turn. Not valid when the text names no
// channel (a descriptor or handle that is not a pipe).
class ReportChannel {
public:
    explicit ReportChannel(const std::string& argument);
    bool Valid() const { return valid_; }
    // All of bytes, or false.
    bool Write(const std::string& bytes) const;

private:
    intptr_t value_ = -1;
    bool valid_ = false;
};

#endif
