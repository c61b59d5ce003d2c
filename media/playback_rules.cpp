#include "media/playback_rules.h"

#include <algorithm>
#include <cmath>

namespace {

// A frame due within this much is shown now: the timer's own resolution is a millisecond.
constexpr double kDueTolerance = 0.002;
constexpr double kLargestLag = 0.5;

}  // namespace

TickPlan plan_tick(const std::vector<double>& ready_seconds, double clock_seconds) {
    const auto due =
        std::upper_bound(ready_seconds.begin(), ready_seconds.end(), clock_seconds + kDueTolerance);
    const auto due_count = static_cast<int>(due - ready_seconds.begin());
    TickPlan plan;
    if (due_count == 0) return plan;
    plan.jump =
        clock_seconds - ready_seconds[static_cast<std::size_t>(due_count - 1)] > kLargestLag;
    plan.frames_to_drop = due_count - 1;
    plan.show = true;
    return plan;
}

int delay_until_ms(double due_seconds, double clock_seconds) {
    // A microsecond's slack keeps a delay of exactly 40 ms from rounding up to 41.
    const double milliseconds = std::ceil((due_seconds - clock_seconds) * 1000 - 1e-3);
    return static_cast<int>(std::clamp(milliseconds, 1.0, 1000.0 * 60));
}
