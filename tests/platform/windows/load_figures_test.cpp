#include "engine/number.h"
#include "platform/system_load.h"
#include "platform/windows/load_figures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

namespace qendral::windows {
namespace {

TEST(ProcessorPercent, BusyShareOfTheTimeBetweenReadings)
{
    struct Case {
        const char* what;
        std::optional<ProcessorTimes> before, after;
        double expected;
    };
    // kernel includes idle: busy = kernel + user - idle.
    const Case cases[] = {
        {"a quarter busy", ProcessorTimes{1000, 1500, 500}, ProcessorTimes{1750, 2500, 500}, 25.0},
        {"all busy", ProcessorTimes{1000, 1500, 500}, ProcessorTimes{1000, 1600, 600}, 100.0},
        {"all idle", ProcessorTimes{1000, 1500, 500}, ProcessorTimes{1300, 1800, 500}, 0.0},
        {"rounded to one decimal", ProcessorTimes{0, 0, 0}, ProcessorTimes{2, 3, 0}, 33.3},
        {"a tie rounds to even", ProcessorTimes{0, 0, 0}, ProcessorTimes{15, 16, 0}, 6.2},
        {"no time passed", ProcessorTimes{1000, 1500, 500}, ProcessorTimes{1000, 1500, 500}, 0.0},
        {"counters went backwards", ProcessorTimes{1000, 1500, 500}, ProcessorTimes{900, 1400, 500}, 0.0},
        {"busy went backwards while total grew", ProcessorTimes{1000, 1500, 500}, ProcessorTimes{1200, 1600, 500}, 0.0},
        {"idle went backwards while busy grew more", ProcessorTimes{1000, 1500, 500}, ProcessorTimes{900, 1600, 500},
         0.0},
        {"no earlier reading", std::nullopt, ProcessorTimes{1000, 1500, 500}, 0.0},
        {"no reading now", ProcessorTimes{1000, 1500, 500}, std::nullopt, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(processor_percent(c.before, c.after), c.expected);
    }
}

TEST(MemoryPercent, ShareInUseAndImpossibleFigures)
{
    EXPECT_EQ(memory_percent(16'000, 4'000), 75.0);
    EXPECT_EQ(memory_percent(3, 2), 33.3);
    EXPECT_EQ(memory_percent(1000, 0), 100.0);
    EXPECT_EQ(memory_percent(1000, 1000), 0.0);
    EXPECT_EQ(memory_percent(0, 0), 0.0);
    EXPECT_EQ(memory_percent(1000, 1001), 0.0);
}

TEST(SystemLoadSampler, GivesPercentagesOfThisMachine)
{
    LoadSampler& sampler = system_load_sampler();
    EXPECT_EQ(&sampler, &system_load_sampler());
    // Some work so that the processor interval is not empty.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    volatile unsigned spin = 0;
    while (std::chrono::steady_clock::now() < until)
        spin = spin + 1;
    for (int i = 0; i < 3; ++i) {
        const LoadSample s = sampler.sample();
        EXPECT_GE(s.cpu_percent, 0.0);
        EXPECT_LE(s.cpu_percent, 100.0);
        EXPECT_GT(s.ram_percent, 0.0); // a running machine uses some of its memory
        EXPECT_LE(s.ram_percent, 100.0);
        EXPECT_EQ(s.cpu_percent, round_to_places(s.cpu_percent, 1));
        EXPECT_EQ(s.ram_percent, round_to_places(s.ram_percent, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace
} // namespace qendral::windows
