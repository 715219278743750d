#include "wait.h"

#include <thread>

namespace {

Clock::duration Duration(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

CheckResult CheckUntilReady(const ProbeOptions& options,
                            const std::function<bool(double, const CheckResult&)>& arm,
                            const std::function<void()>& disarm)
{
    const Clock::time_point waitEnds = Clock::now() + Duration(options.waitSeconds);
    for (int attempt = 1;; ++attempt) {
        AttemptPlan plan;
        plan.deadline = Clock::now() + Duration(options.timeoutSeconds);
        if (options.waitSeconds > 0 && waitEnds < plan.deadline)
            plan.deadline = waitEnds;
        plan.timeoutSeconds = std::chrono::duration<double>(plan.deadline - Clock::now()).count();
        plan.attempt = attempt;
        plan.arm = arm;
        plan.disarm = disarm;
        const CheckResult result = RunCheck(options.settingsPath, plan);
        if (result.stage == Stage::None || Clock::now() >= waitEnds)
            return result;
        const Clock::time_point next = Clock::now() + Duration(options.intervalSeconds);
        std::this_thread::sleep_until(next < waitEnds ? next : waitEnds);
        if (Clock::now() >= waitEnds)
            return result;
    }
}
