#include "wait.h"

#include "full_path.h"
#include "attempt.h"

#include <thread>

namespace {

Clock::duration Duration(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

CheckResult CheckUntilReady(const ProbeOptions& options, const std::string& settingsPath,
                            const std::function<bool(double, const CheckResult&)>& arm,
                            const std::function<void()>& disarm)
{
    const Clock::time_point started = Clock::now();
    if (options.waitSeconds <= 0) {
        AttemptPlan plan;
        plan.deadline = started + Duration(options.timeoutSeconds);
        plan.timeoutSeconds = options.timeoutSeconds;
        plan.maskUser = !options.showUser;
        plan.lookups = options.verbosity >= 2;
        plan.arm = arm;
        plan.disarm = disarm;
        return RunCheck(settingsPath, plan);
    }
    const Clock::time_point waitEnds = started + Duration(options.waitSeconds);
    // The last attempt that ended on its own: an attempt that the end of the
    // wait cut short (less time than -t) says less than the failure before it.
    CheckResult lastWhole;
    bool anyWhole = false;
    std::shared_ptr<LingeringChild> lingering;
    for (int attempt = 1;; ++attempt) {
        const Clock::time_point now = Clock::now();
        Clock::time_point deadline = now + Duration(options.timeoutSeconds);
        const bool cutByTheWait = waitEnds < deadline;
        if (cutByTheWait)
            deadline = waitEnds;
        const double bound = std::chrono::duration<double>(deadline - now).count();
        CheckResult result = RunAttemptInChild(settingsPath, deadline, bound, attempt, !options.showUser,
                                               options.verbosity >= 2, &lingering);
        // The child's report goes without the path: the parent names it.
        result.settingsFile = FullPath(settingsPath);
        if (!(cutByTheWait && result.timedOut)) {
            lastWhole = result;
            anyWhole = true;
        }
        if (result.stage != Stage::None && Clock::now() < waitEnds) {
            // The wait lasts its whole length for a server that never comes.
            const Clock::time_point next = Clock::now() + Duration(options.intervalSeconds);
            std::this_thread::sleep_until(next < waitEnds ? next : waitEnds);
            // An attempt held by a read that never returns (a hung file
            // system) gets no other beside it: the wait watches for its
            // end, and without one the report is its timeout.
            if (Clock::now() < waitEnds && WaitUntilGone(lingering, waitEnds) && Clock::now() < waitEnds)
                continue;
        }
        if (anyWhole && result.stage != Stage::None) {
            lastWhole.attempts = attempt;
            result = lastWhole;
        }
        result.waitedSeconds = SecondsSince(started);
        return result;
    }
}
