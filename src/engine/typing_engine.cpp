#include "engine/typing_engine.h"

namespace qendral {

TypingEngine::TypingEngine(const Clock& clock_)
    : start_time(clock_.now()), start_monotonic(clock_.monotonic()), clock(clock_)
{
}

void TypingEngine::record_key(const KeyEvent& key)
{
    switch (key.kind) {
    case KeyEvent::Kind::character:
        if (key.character)
            total_chars.fetch_add(1, std::memory_order_relaxed);
        break;
    case KeyEvent::Kind::space: total_chars.fetch_add(1, std::memory_order_relaxed); break;
    case KeyEvent::Kind::backspace: errors.fetch_add(1, std::memory_order_relaxed); break;
    case KeyEvent::Kind::other_named: break;
    }
}

Stats TypingEngine::get_stats() const
{
    const std::uint64_t chars = total_chars.load(std::memory_order_relaxed);
    const std::uint64_t errs = errors.load(std::memory_order_relaxed);
    const double elapsed_minutes = (clock.monotonic() - start_monotonic) / 60.0;

    Stats stats{Number::integer(0), Number::integer(100)};
    if (elapsed_minutes > 0)
        stats.wpm = Number::real(round_to_places(static_cast<double>(chars) / 5.0 / elapsed_minutes, 2));
    if (chars > 0) {
        // Signed on purpose: more backspaces than characters gives a negative accuracy.
        const double good = static_cast<double>(static_cast<std::int64_t>(chars) - static_cast<std::int64_t>(errs));
        stats.accuracy = Number::real(round_to_places(good / static_cast<double>(chars) * 100.0, 2));
    }
    return stats;
}

} // namespace qendral
