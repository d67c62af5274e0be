#pragma once

#include "engine/clock.h"
#include "engine/key_event.h"
#include "engine/number.h"

#include <atomic>
#include <cstdint>

namespace qendral {

// Words per minute and accuracy of one mission. Each is a double rounded to two decimals,
// or the whole-number default (wpm 0, accuracy 100) when there is nothing to divide by.
struct Stats {
    Number wpm;
    Number accuracy;

    bool operator==(const Stats&) const = default;
};

// Counts the key presses of one mission. record_key runs on the key listener's thread while
// get_stats runs on the GUI thread, so the counters are atomics; each is read on its own and
// a reading one key old is harmless, hence relaxed ordering.
class TypingEngine {
public:
    explicit TypingEngine(const Clock& clock = system_clock());

    void record_key(const KeyEvent& key);
    Stats get_stats() const;

    // The wall-clock time the mission began, as shown and uploaded.
    const double start_time;
    // The monotonic clock's reading then, from which the elapsed time is measured.
    const double start_monotonic;
    std::atomic<std::uint64_t> total_chars{0};
    std::atomic<std::uint64_t> errors{0};

private:
    const Clock& clock;
};

} // namespace qendral
