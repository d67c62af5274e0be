#pragma once

#include "engine/clock.h"

#include <atomic>

namespace qendral::testing {

// A clock that stands still until the test moves it. Its wall clock and its monotonic clock
// read different values, so code that mixes the two shows in the figures. Time that passes
// moves both; a step of the wall clock (a manual change, an NTP correction) moves only the wall
// clock.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1'700'000'000.0) : wall(start) {}
    double now() const override { return wall.load(); }
    double monotonic() const override { return steady.load(); }

    // Time passes until the wall clock reads `seconds`.
    void set(double seconds) { advance(seconds - wall.load()); }
    void advance(double seconds)
    {
        wall = wall.load() + seconds;
        steady = steady.load() + seconds;
    }
    // The wall clock jumps by `seconds`, either way; no time passes.
    void step_wall(double seconds) { wall = wall.load() + seconds; }

private:
    std::atomic<double> wall;
    std::atomic<double> steady{5'000.0};
};

} // namespace qendral::testing
