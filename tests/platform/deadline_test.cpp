// The deadline module by itself: its clock, and what a child process that
// arms it writes and how it ends, watched by the timer signal and by the
// thread alike.
#include "deadline.h"
#include "deadline_platform.h"
#include "process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/single_threaded.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

struct ChildEnd {
    std::string written;
    int status = -1;
    double seconds = 0;
};

// Runs body in a child whose last word goes to a pipe; the child sleeps
// 3 s after body unless a deadline ends it first.
template <typename Body> ChildEnd InChild(Body body)
{
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        body(channel[1]);
        usleep(3000000);
        _exit(0);
    }
    close(channel[1]);
    ChildEnd end;
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        end.written.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

DeadlineLastWord Word(const char* text, int output, int32_t status)
{
    return {text, std::strlen(text), output, 1, nullptr, nullptr, status, status, nullptr};
}

// The entries of one of this process's /proc folders: its threads (task)
// or open descriptors (fd).
int Entries(const char* folder)
{
    return static_cast<int>(FolderNames(folder).size());
}

void Say(int out, const std::string& text)
{
    if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(9);
}

// Every promise holds whichever watches the step.
class Deadline : public ::testing::TestWithParam<DeadlineReach> {};

INSTANTIATE_TEST_SUITE_P(Watched, Deadline,
                         ::testing::Values(DEADLINE_SIGNAL_REACHES, DEADLINE_ONLY_A_THREAD_REACHES),
                         [](const ::testing::TestParamInfo<DeadlineReach>& info) {
                             return info.param == DEADLINE_SIGNAL_REACHES ? "ByTheTimerSignal" : "ByTheThread";
                         });

} // namespace

TEST(DeadlineClock, AgreesWithTheSteadyClock)
{
    // Sampled over more than a second, so that every fraction of a second
    // is passed.
    // Each reading is bracketed by two of the steady clock, so that a
    // preemption between the two clocks widens the bracket instead of
    // failing the test on a loaded machine.
    using std::chrono::steady_clock;
    const auto ms = [](steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    const auto firstBefore = steady_clock::now();
    const int64_t first = DeadlineClockMilliseconds();
    const auto firstAfter = steady_clock::now();
    int64_t previous = first;
    while (steady_clock::now() - firstBefore < std::chrono::milliseconds(1200)) {
        const auto before = steady_clock::now();
        const int64_t now = DeadlineClockMilliseconds();
        const auto after = steady_clock::now();
        ASSERT_GE(now, previous);
        // Whole milliseconds on both sides: one of rounding either way.
        ASSERT_GE(now - first, ms(before - firstAfter) - 1);
        ASSERT_LE(now - first, ms(after - firstBefore) + 1);
        previous = now;
        usleep(997);
    }
}

// Not only the same pace: the same readings. A scale error of a thousandth
// is a second off after some minutes of uptime, yet within any slack that
// compares intervals.
TEST(DeadlineClock, ReadsTheMonotonicClockInWholeMilliseconds)
{
    const auto monotonic = [] {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    for (int i = 0; i < 1000; ++i) {
        const int64_t before = monotonic();
        const int64_t reading = DeadlineClockMilliseconds();
        const int64_t after = monotonic();
        ASSERT_GE(reading, before);
        ASSERT_LE(reading, after);
    }
}

TEST_P(Deadline, PassedDeadlineWritesTheLastWordAndEndsWithItsStatus)
{
    const ChildEnd end = InChild([&](int out) {
        const DeadlineLastWord word = Word("last\nword", out, 42);
        ArmDeadline(300, &word, GetParam());
    });
    EXPECT_EQ(end.written, "last\nword");   // no CR on POSIX, text mode or not
    EXPECT_EQ(end.status, 42);
    EXPECT_GE(end.seconds, 0.29);
    EXPECT_LT(end.seconds, 1.3);
}

TEST_P(Deadline, DisarmedDeadlineNeverPasses)
{
    const ChildEnd end = InChild([&](int out) {
        const DeadlineLastWord word = Word("never", out, 42);
        ArmDeadline(100, &word, GetParam());
        DisarmDeadline();
    });
    EXPECT_EQ(end.written, "");
    EXPECT_EQ(end.status, 0);
}

TEST_P(Deadline, ReArmingReplacesTheLastWordAndTheTime)
{
    const ChildEnd end = InChild([&](int out) {
        const DeadlineLastWord first = Word("first", out, 41);
        const DeadlineLastWord second = Word("second", out, 43);
        ArmDeadline(200, &first, GetParam());
        DisarmDeadline();
        ArmDeadline(600, &second, GetParam());
    });
    EXPECT_EQ(end.written, "second");
    EXPECT_EQ(end.status, 43);
    EXPECT_GE(end.seconds, 0.59);
}

// A last word whose paths do not fit is refused whole: nothing is armed, so
// the caller fails the step instead of a deadline that would rename to a
// cut path. The longest paths that fit are armed, and a text of any size.
TEST_P(Deadline, ALastWordThatDoesNotFitIsNotArmed)
{
    const std::string longest(DEADLINE_PATH_MAX - 1, 'p');
    const std::string tooLong(DEADLINE_PATH_MAX, 'p');
    // Far past any fixed room: a report of hundreds of instances or a long label.
    const std::string text(16 << 20, 'x');
    const struct {
        const char* why;
        std::string tempPath;
        size_t textLength;
        int armed;
    } cases[] = {
        {"paths of the longest length that fits", longest, 1, 0},
        {"a path one byte longer", tooLong, 1, -1},
        {"a text of 16 MiB", longest, text.size(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // In a child, as every arming here: a child forked after this process
        // started the watchdog would have none.
        const ChildEnd end = InChild([&](int out) {
            const DeadlineLastWord word = {text.c_str(), c.textLength, 1, 0, c.tempPath.c_str(), longest.c_str(), 0,
                                           0, nullptr};
            const std::string armed = std::to_string(ArmDeadline(60000, &word, GetParam()));
            DisarmDeadline();
            const ssize_t put = write(out, armed.data(), armed.size());
            _exit(put == static_cast<ssize_t>(armed.size()) ? 0 : 9);
        });
        EXPECT_EQ(end.written, std::to_string(c.armed));
        EXPECT_EQ(end.status, 0);
    }
}

// A text armed after a shorter one (its room grown in between) is spoken
// whole, and a shorter one after it only as long as it is.
TEST_P(Deadline, ALongerLastWordAfterAShortOneIsSpokenWhole)
{
    const std::string longer(1 << 20, 'y');
    const struct {
        const char* why;
        std::vector<std::string> texts;   // armed in turn; the last one passes
    } cases[] = {
        {"short, then a MiB", {"short", longer}},
        {"a MiB, then short", {longer, "short"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ChildEnd end = InChild([&](int out) {
            for (size_t i = 0; i < c.texts.size(); ++i) {
                const DeadlineLastWord word = Word(c.texts[i].c_str(), out, 40 + static_cast<int>(i));
                ArmDeadline(i + 1 < c.texts.size() ? 60000 : 100, &word, GetParam());
            }
        });
        EXPECT_EQ(end.written, c.texts.back());
        EXPECT_EQ(end.status, 40 + static_cast<int>(c.texts.size()) - 1);
    }
}

// A re-arming that is refused leaves nothing armed: not the deadline before
// it either, which would pass with a last word half replaced.
TEST_P(Deadline, ARefusedReArmingLeavesNothingArmed)
{
    const std::string tooLongPath(DEADLINE_PATH_MAX, 'p');
    const DeadlineLastWord tooLong = {"second", 6, 1, 0, tooLongPath.c_str(), "/tmp/report", 43, 43, nullptr};
    const ChildEnd end = InChild([&](int out) {
        const DeadlineLastWord first = Word("first", out, 41);
        DeadlineLastWord refused = tooLong;
        refused.output = out;
        if (ArmDeadline(300, &first, GetParam()) != 0 || ArmDeadline(300, &refused, GetParam()) != -1
            || errno != ENAMETOOLONG)
            _exit(9);
    });
    EXPECT_EQ(end.written, "");
    EXPECT_EQ(end.status, 0);
}

// A watchdog that could not be started arms nothing and says so; the next
// arming starts it.
TEST(DeadlineStart, AWatchdogThatCannotStartArmsNothing)
{
    const struct {
        const char* why;
        DeadlineReach reach;
        int resource;
        int error;   // the reason the refusal gives
    } cases[] = {
        // No descriptor to spare: the thread's wake-up cannot be made.
        {"the thread", DEADLINE_ONLY_A_THREAD_REACHES, RLIMIT_NOFILE, EMFILE},
        // No signal may be queued: the timer cannot be made.
        {"the timer signal", DEADLINE_SIGNAL_REACHES, RLIMIT_SIGPENDING, EAGAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ChildEnd end = InChild([&](int out) {
            rlimit before;
            getrlimit(c.resource, &before);
            const rlimit none = {0, before.rlim_max};
            setrlimit(c.resource, &none);
            const DeadlineLastWord refused = Word("refused", out, 41);
            const int armed = ArmDeadline(100, &refused, c.reach);
            const int error = errno;
            setrlimit(c.resource, &before);
            if (armed != -1 || error != c.error)
                _exit(9);
            usleep(300000);
            const DeadlineLastWord word = Word("armed", out, 42);
            ArmDeadline(100, &word, c.reach);
        });
        EXPECT_EQ(end.written, "armed");
        EXPECT_EQ(end.status, 42);
    }
}

// A last word whose room cannot be had (no address space left for its
// copy) arms nothing and says so; a smaller one that fits is armed.
TEST(DeadlineStart, ALastWordWithoutRoomArmsNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process where malloc returns null";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator ends the process where malloc returns null";
#endif
#endif
    const std::string huge(64 << 20, 'w');
    const ChildEnd end = InChild([&](int out) {
        DeadlineLastWord refused = Word("", out, 41);
        refused.text = huge.data();
        refused.length = huge.size();
        rlimit before;
        getrlimit(RLIMIT_AS, &before);
        const rlimit none = {0, before.rlim_max};
        setrlimit(RLIMIT_AS, &none);
        const int armed = ArmDeadline(100, &refused, DEADLINE_SIGNAL_REACHES);
        const int error = errno;
        setrlimit(RLIMIT_AS, &before);
        if (armed != -1 || error != ENOMEM)
            _exit(9);
        usleep(300000);
        const DeadlineLastWord word = Word("armed", out, 42);
        ArmDeadline(100, &word, DEADLINE_SIGNAL_REACHES);
    });
    EXPECT_EQ(end.written, "armed");
    EXPECT_EQ(end.status, 42);
}

// What the price of a deadline is about: no thread beside a step that the
// timer signal watches, and none left once a watched step is disarmed.
TEST(DeadlineStart, AThreadRunsOnlyBesideAStepThatNoSignalReaches)
{
    const ChildEnd end = InChild([&](int out) {
        const DeadlineLastWord word = Word("never", out, 42);
        std::string seen;
        std::vector<int> descriptors;
        for (const DeadlineReach reach : {DEADLINE_SIGNAL_REACHES, DEADLINE_ONLY_A_THREAD_REACHES,
                                          DEADLINE_SIGNAL_REACHES, DEADLINE_ONLY_A_THREAD_REACHES}) {
            ArmDeadline(60000, &word, reach);
            seen += std::to_string(Entries("/proc/self/task"));
            DisarmDeadline();
            // A joined thread may still be leaving the kernel for a moment:
            // it runs nothing of the program's any more.
            for (int i = 0; i < 1000 && Entries("/proc/self/task") > 1; ++i)
                usleep(1000);
            seen += std::to_string(Entries("/proc/self/task"));
            descriptors.push_back(Entries("/proc/self/fd"));
        }
        // A thread started again takes no more descriptors than the first.
        Say(out, seen + (descriptors[1] == descriptors[3] ? "" : " descriptors left"));
        _exit(0);
    });
    EXPECT_EQ(end.written, "11211121");
    EXPECT_EQ(end.status, 0);
}

// The thread that watched a step leaves no trace in the C library: it keeps
// its single-threaded paths (malloc's, stdio's) for the driver's work after
// it, which a pthread would have switched for good. It still fires, and its
// last word still ends the process.
TEST(DeadlineStart, AThreadWatchedStepLeavesTheCLibrarySingleThreaded)
{
    if (!DeadlineWatchdogHiddenFromTheCLibrary)
        GTEST_SKIP() << "the watchdog is a pthread here";
    const ChildEnd end = InChild([&](int out) {
        std::string seen = std::to_string(__libc_single_threaded);
        const DeadlineLastWord never = Word("never", out, 42);
        ArmDeadline(60000, &never, DEADLINE_ONLY_A_THREAD_REACHES);
        DisarmDeadline();
        seen += std::to_string(__libc_single_threaded) + " ";
        Say(out, seen);
        const DeadlineLastWord word = Word("spoken", out, 43);
        ArmDeadline(50, &word, DEADLINE_ONLY_A_THREAD_REACHES);
    });
    EXPECT_EQ(end.written, "11 spoken");
    EXPECT_EQ(end.status, 43);
    EXPECT_LT(end.seconds, 2.5);
}

// The step's own thread may block every signal, as a call that no signal
// reaches does in effect: the thread speaks all the same; and with the timer
// signal, a driver's thread that takes the signal speaks instead.
TEST(DeadlineStart, ADeadlinePassesWhateverThreadTheSignalReaches)
{
    const struct {
        const char* why;
        DeadlineReach reach;
        bool driverThread;
    } cases[] = {
        {"the thread, with no thread to take a signal", DEADLINE_ONLY_A_THREAD_REACHES, false},
        {"the timer signal, taken by a driver's thread", DEADLINE_SIGNAL_REACHES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ChildEnd end = InChild([&](int out) {
            const DeadlineLastWord word = Word("spoken", out, 42);
            if (c.driverThread)
                std::thread([] { usleep(3000000); }).detach();
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, nullptr);
            ArmDeadline(100, &word, c.reach);
        });
        EXPECT_EQ(end.written, "spoken");
        EXPECT_EQ(end.status, 42);
        EXPECT_LT(end.seconds, 2.0);
    }
}

// The timer's signal when nothing is due (an arming since disarmed, or sent
// by anyone) changes nothing: the deadline armed holds its own time, and a
// driver's call that the signal interrupts goes on where it can.
TEST(DeadlineStart, ATimerSignalWhenNothingIsDueChangesNothing)
{
    const ChildEnd end = InChild([&](int out) {
        const DeadlineLastWord word = Word("too early", out, 41);
        ArmDeadline(60000, &word, DEADLINE_SIGNAL_REACHES);
        int data[2];
        if (pipe(data) != 0)
            _exit(9);
        const pthread_t reader = pthread_self();
        std::thread sender([&] {
            usleep(100000);
            pthread_kill(reader, DeadlineSignalNumber());
            usleep(100000);
            Say(data[1], "x");
        });
        char byte = 0;
        const ssize_t got = read(data[0], &byte, 1);
        const int error = errno;
        sender.join();
        DisarmDeadline();
        Say(out, got == 1 ? "read on" : "read broken: " + std::string(std::strerror(error)));
        _exit(0);
    });
    EXPECT_EQ(end.written, "read on");
    EXPECT_EQ(end.status, 0);
}

// A deadline disarmed after it passed, before its signal was taken (the
// step's thread had it blocked), stays silent when the signal comes: the
// step ended first.
TEST(DeadlineStart, ASignalTakenAfterTheDisarmSpeaksNoMore)
{
    const ChildEnd end = InChild([&](int out) {
        sigset_t timerSignal;
        sigemptyset(&timerSignal);
        sigaddset(&timerSignal, DeadlineSignalNumber());
        pthread_sigmask(SIG_BLOCK, &timerSignal, nullptr);
        const DeadlineLastWord word = Word("passed", out, 41);
        ArmDeadline(1, &word, DEADLINE_SIGNAL_REACHES);
        usleep(50000);
        DisarmDeadline();
        // Whether or not the timer's own is still pending.
        raise(DeadlineSignalNumber());
        pthread_sigmask(SIG_UNBLOCK, &timerSignal, nullptr);
        Say(out, "silent");
        _exit(0);
    });
    EXPECT_EQ(end.written, "silent");
    EXPECT_EQ(end.status, 0);
}

// A disarmed deadline sends no signal at its time: a driver's wait that a
// signal ends whatever the handler asks (poll, a sleep) goes on.
TEST(DeadlineStart, ADisarmedDeadlineSendsNoSignal)
{
    const ChildEnd end = InChild([&](int out) {
        const DeadlineLastWord word = Word("disarmed", out, 41);
        ArmDeadline(100, &word, DEADLINE_SIGNAL_REACHES);
        DisarmDeadline();
        timespec wait = {0, 400000000};
        const int slept = nanosleep(&wait, nullptr);
        Say(out, slept == 0 ? "slept" : "woken: " + std::string(std::strerror(errno)));
        _exit(0);
    });
    EXPECT_EQ(end.written, "slept");
    EXPECT_EQ(end.status, 0);
}

// A deadline that passes just as it is disarmed either speaks or not, and
// never with the words or the time of the arming after it.
TEST_P(Deadline, ADeadlineDisarmedAsItPassesNeverSpeaksForTheNext)
{
    const ChildEnd end = InChild([&](int out) {
        const DeadlineLastWord passing = Word("passing", out, 41);
        const DeadlineLastWord next = Word("next", out, 43);
        for (int i = 0; i < 2000; ++i) {
            ArmDeadline(1, &passing, GetParam());
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 7 * 150);
            while (std::chrono::steady_clock::now() < until) {
            }
            DisarmDeadline();
            ArmDeadline(60000, &next, GetParam());
            DisarmDeadline();
        }
        _exit(0);
    });
    EXPECT_TRUE((end.written == "passing" && end.status == 41) || (end.written.empty() && end.status == 0))
        << end.written << " " << end.status;
}

// A consumer that takes the last word a little at a time, through a socket
// whose sends time out: a send that waited longer than its time out for room
// returns with a part, and the next goes on from there, until all of it went
// once.
TEST_P(Deadline, ALastWordPutInPartsArrivesWholeAndOnce)
{
    std::string text(60000, ' ');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26 + (i / 26) % 2 * ('A' - 'a'));
    const auto once = [&](std::string* received) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(pair[0]);
            const int small = 4096;
            const timeval timeout = {0, 100000};
            setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            setsockopt(pair[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            const DeadlineLastWord word = {text.c_str(), text.size(), pair[1], 0, nullptr, nullptr, 42, 3, nullptr};
            ArmDeadline(50, &word, GetParam());
            usleep(10000000);
            _exit(0);
        }
        close(pair[1]);
        // Pauses half as long again as a send waits: each send times out
        // with a part, and the next gets room before its own time is out.
        char buffer[8192];
        for (ssize_t got; (got = read(pair[0], buffer, sizeof buffer)) > 0; usleep(150000))
            received->append(buffer, static_cast<size_t>(got));
        close(pair[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string received;
        const int status = once(&received);
        // A consumer held up past a send's time gets a cut last word, as it
        // should: no proof either way, so again.
        if (status == 3 && received.size() < text.size() && text.compare(0, received.size(), received) == 0)
            continue;
        EXPECT_EQ(status, 42);
        EXPECT_EQ(received.size(), text.size());
        EXPECT_TRUE(received == text) << "the last word arrived changed";
        return;
    }
    GTEST_SKIP() << "every attempt's consumer was held up past a send's time";
}

// A reader gone away fails the last word's write, as a full disk does: the
// process ends with the failure status, not killed by SIGPIPE, which stays
// blocked while the last word is spoken.
TEST_P(Deadline, AReaderGoneIsAFailureNotASignal)
{
    const ChildEnd end = InChild([&](int) {
        int gone[2];
        if (pipe(gone) != 0)
            _exit(9);
        close(gone[0]);
        DeadlineLastWord word = Word("pingbase_up 0\n", gone[1], 1);
        word.failureExitStatus = 3;
        ArmDeadline(50, &word, GetParam());
    });
    EXPECT_EQ(end.status, 3);
}

// A last word that cannot be written whole ends with its failure status;
// a file then never replaces the target, and nothing is left beside it.
TEST_P(Deadline, ALastWordThatCannotBeWrittenEndsWithItsFailureStatus)
{
    char folder[] = "/tmp/pingbase-deadline-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string target = std::string(folder) + "/report.prom";
    const std::string temporary = std::string(folder) + "/.report.prom.tmp-abcdef";
    const struct {
        const char* why;
        bool toFile;
        int status;
    } cases[] = {
        {"standard output that is full", false, 3},
        {"a file on a full disk", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FILE* old = std::fopen(target.c_str(), "w");
        std::fputs("last good report\n", old);
        std::fclose(old);
        std::fclose(std::fopen(temporary.c_str(), "w"));
        const ChildEnd end = InChild([&](int) {
            // /dev/full fails every write as a full disk does.
            const int full = open("/dev/full", O_WRONLY);
            DeadlineLastWord word = Word("pingbase_up 0\n", full, 1);
            word.failureExitStatus = 3;
            if (c.toFile) {
                word.tempPath = temporary.c_str();
                word.finalPath = target.c_str();
            }
            ArmDeadline(100, &word, GetParam());
        });
        EXPECT_EQ(end.status, c.status);
        FILE* kept = std::fopen(target.c_str(), "r");
        char line[64] = {0};
        ASSERT_NE(kept, nullptr);
        EXPECT_NE(std::fgets(line, sizeof line, kept), nullptr);
        std::fclose(kept);
        EXPECT_STREQ(line, "last good report\n");
        if (c.toFile) {
            EXPECT_NE(access(temporary.c_str(), F_OK), 0) << "the temporary file was left";
        }
        unlink(temporary.c_str());
    }
    unlink(target.c_str());
    rmdir(folder);
}
