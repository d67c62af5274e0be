#include "engine/typing_engine.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using qendral::KeyEvent;
using qendral::Number;
using qendral::Stats;
using qendral::TypingEngine;
using qendral::testing::ManualClock;
using Kind = KeyEvent::Kind;

TEST(TypingEngine, CountsCharactersAndBackspacesAndIgnoresTheRest)
{
    struct Case {
        const char* what;
        KeyEvent key;
        std::uint64_t chars, errors;
    };
    const Case cases[] = {
        {"letter", KeyEvent::character_key(U'a'), 1, 0},
        {"capital from Shift+A", KeyEvent::character_key(U'A'), 1, 0},
        {"control character from Ctrl+C", KeyEvent::character_key(U'\x03'), 1, 0},
        {"dead key", KeyEvent::character_key(U'\u0301'), 1, 0},
        {"emoji", KeyEvent::character_key(U'\U0001F600'), 1, 0},
        {"space", KeyEvent::named(Kind::space), 1, 0},
        {"backspace", KeyEvent::named(Kind::backspace), 0, 1},
        {"Enter, Tab, Shift, arrows", KeyEvent::named(Kind::other_named), 0, 0},
        {"character key with no character", KeyEvent::character_key(std::nullopt), 0, 0},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        TypingEngine engine(clock);
        engine.record_key(c.key);
        EXPECT_EQ(engine.total_chars.load(), c.chars) << c.what;
        EXPECT_EQ(engine.errors.load(), c.errors) << c.what;
    }
}

TEST(TypingEngine, StatsKeepTheWholeNumberDefaultsApartFromDoubles)
{
    struct Case {
        const char* what;
        int chars, backspaces;
        double seconds;   // that pass
        double wall_step; // then the wall clock jumps by this much
        Stats expected;
    };
    const Case cases[] = {
        {"fresh engine a moment later", 0, 0, 0.5, 0.0, {Number::real(0.0), Number::integer(100)}},
        {"50 characters in one minute", 50, 0, 60.0, 0.0, {Number::real(10.0), Number::real(100.0)}},
        {"7 characters and 1 backspace", 7, 1, 60.0, 0.0, {Number::real(1.4), Number::real(85.71)}},
        {"10 characters and 20 backspaces", 10, 20, 60.0, 0.0, {Number::real(2.0), Number::real(-100.0)}},
        {"only backspaces", 0, 3, 30.0, 0.0, {Number::real(0.0), Number::integer(100)}},
        {"no time has passed yet", 5, 0, 0.0, 0.0, {Number::integer(0), Number::real(100.0)}},
        {"no time has passed, wall clock stepped forward", 5, 0, 0.0, 400.0, {Number::integer(0), Number::real(100.0)}},
        // Durations come from the monotonic clock: a step of the wall clock changes nothing.
        {"wall clock stepped back an hour", 5, 0, 30.0, -3600.0, {Number::real(2.0), Number::real(100.0)}},
        {"wall clock stepped forward 400 s", 5, 0, 30.0, 400.0, {Number::real(2.0), Number::real(100.0)}},
        {"wpm rounded to two places", 1, 0, 7.0, 0.0, {Number::real(1.71), Number::real(100.0)}},
    };
    for (const Case& c : cases) {
        ManualClock clock(1000.0);
        TypingEngine engine(clock);
        for (int i = 0; i < c.chars; ++i)
            engine.record_key(KeyEvent::character_key(U'x'));
        for (int i = 0; i < c.backspaces; ++i)
            engine.record_key(KeyEvent::named(Kind::backspace));
        clock.advance(c.seconds);
        clock.step_wall(c.wall_step);
        EXPECT_EQ(engine.get_stats(), c.expected) << c.what;
    }
}

TEST(TypingEngine, StartTimeIsTheMomentOfConstructionAndStatsChangeNothing)
{
    ManualClock clock(1234.5);
    TypingEngine engine(clock);
    engine.record_key(KeyEvent::character_key(U'a'));
    clock.advance(12.0);
    const Stats first = engine.get_stats();
    EXPECT_EQ(engine.get_stats(), first);
    EXPECT_EQ(engine.start_time, 1234.5);
    EXPECT_EQ(engine.total_chars.load(), 1u);
}

// The start time is what the wall clock read when the mission began, also after the wall clock
// has been stepped; only the statistics' durations come from the monotonic clock.
TEST(TypingEngine, StartTimeStaysTheWallClockReadingAtTheStart)
{
    for (double step : {400.0, -3600.0}) {
        ManualClock clock(1234.5);
        TypingEngine engine(clock);
        for (int i = 0; i < 47; ++i)
            engine.record_key(KeyEvent::character_key(U'a'));
        clock.advance(10.0);
        const Stats before = engine.get_stats();
        EXPECT_EQ(before.wpm, Number::real(56.4)) << step;
        clock.step_wall(step);
        EXPECT_EQ(engine.get_stats(), before) << step;
        EXPECT_EQ(engine.start_time, 1234.5) << step;
    }
}

TEST(TypingEngine, CountsEveryKeyRecordedFromAnotherThreadWhileStatsAreRead)
{
    ManualClock clock;
    TypingEngine engine(clock);
    constexpr int keys = 200'000;
    std::thread typist([&] {
        for (int i = 0; i < keys; ++i)
            engine.record_key(i % 10 == 9 ? KeyEvent::named(Kind::backspace) : KeyEvent::character_key(U'k'));
    });
    clock.advance(60.0);
    for (int i = 0; i < 1000; ++i) {
        const Stats s = engine.get_stats();
        ASSERT_LE(s.accuracy.value, 100.0);
    }
    typist.join();
    EXPECT_EQ(engine.total_chars.load(), keys / 10 * 9);
    EXPECT_EQ(engine.errors.load(), keys / 10);
}

} // namespace
