#pragma once

namespace qendral {

// Wall-clock time in seconds since the epoch, with sub-second precision.
// Everything that asks "what time is it" goes through a Clock, so tests can set the time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// The real wall clock, shared by the whole program.
const Clock& system_clock();

} // namespace qendral
