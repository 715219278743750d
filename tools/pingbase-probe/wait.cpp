#include "wait.h"

#include "attempt.h"
#include "effective_user.h"
#include "full_path.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

Clock::duration Duration(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// One settings file's attempts.
struct Instance {
    std::string path;
    int attempts = 0;
    bool running = false;
    bool done = false;
    bool ending = false;            // at due its wait ends, without another attempt
    Clock::time_point due;          // when its next attempt (or its end) comes
    CheckResult last;
    // The last attempt that ended on its own: an attempt that the end of the
    // wait cut short (less time than -t) says less than the failure before it.
    CheckResult lastWhole;
    bool anyWhole = false;
    // Its last attempt's child, ended but held by a read that nothing
    // interrupts (a hung file system): no other attempt starts beside it.
    std::shared_ptr<LingeringChild> lingering;
};

// The instances' attempts, taken by the workers (this thread and a few
// others) one at a time.
class Schedule {
public:
    Schedule(const ProbeOptions& options, Clock::time_point started, const std::string& account)
        : options_(options), started_(started), waitEnds_(started + Duration(options.waitSeconds)), account_(account)
    {
        for (const std::string& path : options.settingsPaths) {
            instances_.emplace_back();
            instances_.back().path = path;
            instances_.back().due = started;
        }
    }

    // Makes attempts until none is left to make.
    void Work()
    {
        for (Instance* instance; (instance = Next()) != nullptr;) {
            // A retry whose turn came only after the wait ended is not made,
            // nor one beside a child that is still held: the wait watches for
            // that one's end, and without one the report is its timeout.
            if (instance->ending || (instance->attempts > 0 && !WaitUntilGone(instance->lingering, waitEnds_))
                || (instance->attempts > 0 && Clock::now() >= waitEnds_)) {
                std::lock_guard<std::mutex> hold(lock_);
                Conclude(instance);
                continue;
            }
            const Clock::time_point now = Clock::now();
            bool cutByTheWait = false;
            const Clock::time_point deadline = AttemptDeadline(*instance, now, &cutByTheWait);
            const double bound = std::chrono::duration<double>(deadline - now).count();
            CheckResult result = RunAttemptInChild(instance->path, deadline, bound, instance->attempts + 1,
                                                   !options_.showUser, options_.verbosity >= 2,
                                                   &instance->lingering);
            // The child's report goes without the path and the account: the
            // parent names them.
            result.settingsFile = FullPath(instance->path);
            result.account = account_;
            std::lock_guard<std::mutex> hold(lock_);
            Took(instance, result, cutByTheWait);
        }
    }

    std::vector<CheckResult> Results() const
    {
        std::vector<CheckResult> results;
        for (const Instance& instance : instances_)
            results.push_back(instance.last);
        return results;
    }

private:
    // An attempt's deadline: -t, or what remains of the wait when that is
    // less (*cutByTheWait). A first attempt has the time it would have had
    // at the start: waiting for its turn costs it nothing.
    Clock::time_point AttemptDeadline(const Instance& instance, Clock::time_point now, bool* cutByTheWait) const
    {
        const bool waiting = options_.waitSeconds > 0;
        if (instance.attempts == 0) {
            *cutByTheWait = waiting && options_.waitSeconds < options_.timeoutSeconds;
            return now + Duration(*cutByTheWait ? options_.waitSeconds : options_.timeoutSeconds);
        }
        const Clock::time_point whole = now + Duration(options_.timeoutSeconds);
        *cutByTheWait = waiting && waitEnds_ < whole;
        return *cutByTheWait ? waitEnds_ : whole;
    }

    // The next attempt (or end of a wait) that is due, waiting for it;
    // nullptr when every instance is done. First attempts come first, in
    // the order given; then whichever is due first.
    Instance* Next()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            Instance* next = nullptr;
            bool anyLeft = false;
            for (Instance& instance : instances_) {
                anyLeft = anyLeft || !instance.done;
                if (instance.done || instance.running)
                    continue;
                if (next == nullptr || (instance.attempts == 0) > (next->attempts == 0)
                    || ((instance.attempts == 0) == (next->attempts == 0) && instance.due < next->due))
                    next = &instance;
            }
            if (!anyLeft)
                return nullptr;
            if (next == nullptr) {
                changed_.wait(hold);   // the running ones may come back
            } else if (next->due > Clock::now()) {
                changed_.wait_until(hold, next->due);
            } else {
                next->running = true;
                return next;
            }
        }
    }

    // An attempt's result: the instance is done, or its next attempt (or
    // the end of its wait) is due an interval later.
    void Took(Instance* instance, const CheckResult& result, bool cutByTheWait)
    {
        instance->attempts = result.attempts;
        instance->last = result;
        if (!(cutByTheWait && result.timedOut)) {
            instance->lastWhole = result;
            instance->anyWhole = true;
        }
        const Clock::time_point now = Clock::now();
        if (options_.waitSeconds > 0 && result.stage != Stage::None && now < waitEnds_) {
            // The wait lasts its whole length for a server that never comes.
            const Clock::time_point next = now + Duration(options_.intervalSeconds);
            instance->due = std::min(next, waitEnds_);
            instance->ending = next >= waitEnds_;
            instance->running = false;
            changed_.notify_all();
            return;
        }
        Conclude(instance);
    }

    void Conclude(Instance* instance)
    {
        if (instance->anyWhole && instance->last.stage != Stage::None) {
            instance->lastWhole.attempts = instance->attempts;
            instance->last = instance->lastWhole;
        }
        if (options_.waitSeconds > 0)
            instance->last.waitedSeconds = SecondsSince(started_);
        instance->done = true;
        instance->running = false;
        changed_.notify_all();
    }

    const ProbeOptions& options_;
    const Clock::time_point started_;
    const Clock::time_point waitEnds_;
    const std::string account_;
    std::vector<Instance> instances_;
    std::mutex lock_;
    std::condition_variable changed_;
};

} // namespace

std::vector<CheckResult> CheckInstances(const ProbeOptions& options,
                                        const std::function<bool(double, const CheckResult&, std::string*)>& arm,
                                        const std::function<void()>& disarm)
{
    const Clock::time_point started = Clock::now();
    // Asked once, by the process whose account every attempt runs as, and
    // only where the report names it: "works from an admin console, fails
    // under the agent".
    const std::string account = options.verbosity >= 1 || options.format == Format::Json ? AccountDescription() : "";
    if (options.waitSeconds <= 0 && options.settingsPaths.size() == 1) {
        AttemptPlan plan;
        plan.deadline = started + Duration(options.timeoutSeconds);
        plan.timeoutSeconds = options.timeoutSeconds;
        plan.maskUser = !options.showUser;
        plan.lookups = options.verbosity >= 2;
        plan.account = account;
        plan.arm = arm;
        plan.disarm = disarm;
        return {RunCheck(options.settingsPaths.front(), plan)};
    }
    Schedule schedule(options, started, account);
    const size_t workers = std::min<size_t>(options.settingsPaths.size(), INSTANCES_SIDE_BY_SIDE);
    std::vector<std::thread> others;
    for (size_t i = 1; i < workers; ++i) {
        try {
            others.emplace_back([&schedule] { schedule.Work(); });
        } catch (const std::system_error&) {
            break;   // fewer side by side: every instance is still checked
        }
    }
    schedule.Work();
    for (std::thread& other : others)
        other.join();
    return schedule.Results();
}
