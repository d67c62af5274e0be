// The engine's hot paths: record_key runs once per key press on the listener thread (goal:
// under 20 ns), get_stats once per telemetry tick on the GUI thread.
#include "engine/typing_engine.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

using qendral::KeyEvent;
using qendral::TypingEngine;

void BM_record_key_character(benchmark::State& state)
{
    TypingEngine engine;
    const KeyEvent key = KeyEvent::character_key(U'a');
    for (auto _ : state) {
        engine.record_key(key);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(engine.total_chars.load());
}
BENCHMARK(BM_record_key_character);

// Typing as it comes: letters, spaces, the odd backspace and named key.
void BM_record_key_mixed(benchmark::State& state)
{
    TypingEngine engine;
    const std::array<KeyEvent, 8> keys = {
        KeyEvent::character_key(U'h'),
        KeyEvent::character_key(U'e'),
        KeyEvent::named(KeyEvent::Kind::space),
        KeyEvent::character_key(U'L'),
        KeyEvent::named(KeyEvent::Kind::backspace),
        KeyEvent::character_key(U'l'),
        KeyEvent::named(KeyEvent::Kind::other_named),
        KeyEvent::character_key(std::nullopt),
    };
    std::size_t i = 0;
    for (auto _ : state) {
        engine.record_key(keys[i++ & 7]);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(engine.errors.load());
}
BENCHMARK(BM_record_key_mixed);

void BM_get_stats(benchmark::State& state)
{
    TypingEngine engine;
    for (int i = 0; i < 1234; ++i)
        engine.record_key(KeyEvent::character_key(U'x'));
    for (int i = 0; i < 56; ++i)
        engine.record_key(KeyEvent::named(KeyEvent::Kind::backspace));
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.get_stats());
}
BENCHMARK(BM_get_stats);

} // namespace
