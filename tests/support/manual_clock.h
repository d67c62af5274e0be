#pragma once

#include "engine/clock.h"

#include <atomic>

namespace qendral::testing {

// A clock that stands still until the test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1'700'000'000.0) : t(start) {}
    double now() const override { return t.load(); }
    void set(double seconds) { t = seconds; }
    void advance(double seconds) { t = t.load() + seconds; }

private:
    std::atomic<double> t;
};

} // namespace qendral::testing
