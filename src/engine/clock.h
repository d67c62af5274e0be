#pragma once

namespace qendral {

// The program's two clocks, so tests can set them. now() is the wall clock, for the times that
// are shown and uploaded; it may jump either way when the system time is set or corrected.
// monotonic() never jumps, and measures every duration (elapsed mission time, idle time).
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the epoch, with sub-second precision.
    virtual double now() const = 0;
    // Seconds since an arbitrary start, with sub-second precision; never goes back.
    virtual double monotonic() const = 0;
};

// The real clocks, shared by the whole program.
const Clock& system_clock();

} // namespace qendral
