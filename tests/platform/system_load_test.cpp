// The /proc load sampler over fixture folders laid out like /proc, and once over the real one.
#include "platform/linux/proc_load_sampler.h"
#include "platform/system_load.h"
#include "support/proc_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace qendral {
namespace {

using ProcFixture = testing::ProcFolder;

// The first line of /proc/stat with the given aggregate counters and a per-CPU line after it
// whose values must not be read.
std::string stat_text(const std::string& counters)
{
    return "cpu  " + counters + "\ncpu0 999999 999999 999999 0 0 0 0 0 0 0\nintr 12345\n";
}

const std::string meminfo_normal = "MemTotal:        1000 kB\nMemFree:          100 kB\n"
                                   "MemAvailable:      250 kB\nBuffers:           50 kB\n"
                                   "Cached:           150 kB\n";

struct CpuCase {
    const char* name;
    std::optional<std::string> before; // proc/stat when the sampler is made
    std::optional<std::string> after;  // proc/stat at the sample
    double expected;
};

TEST(ProcLoadSampler, ProcessorShareOfTheChangeSinceThePreviousReading)
{
    // Columns: user nice system idle iowait irq softirq steal guest guest_nice.
    const std::vector<CpuCase> cases = {
        {"half busy", stat_text("100 0 100 800 0 0 0 0 0 0"), stat_text("150 0 150 900 0 0 0 0 0 0"), 50.0},
        {"a third, rounded to one decimal", stat_text("0 0 0 0 0 0 0 0 0 0"), stat_text("1 0 0 2 0 0 0 0 0 0"), 33.3},
        {"two thirds rounds up", stat_text("0 0 0 0 0 0 0 0 0 0"), stat_text("2 0 0 1 0 0 0 0 0 0"), 66.7},
        {"iowait is idle, irq softirq steal are busy", stat_text("0 0 0 0 0 0 0 0 0 0"),
         stat_text("10 0 0 30 40 5 3 2 0 0"), 22.2},
        {"guest columns are not counted twice", stat_text("0 0 0 0 0 0 0 0 0 0"),
         stat_text("10 0 0 10 0 0 0 0 500 500"), 50.0},
        {"fully busy", stat_text("10 10 10 10 0 0 0 0 0 0"), stat_text("20 20 20 10 0 0 0 0 0 0"), 100.0},
        {"old kernel with four columns", "cpu 0 0 0 0\n", "cpu 1 1 1 1\n", 75.0},
        {"equal samples", stat_text("5 5 5 5 5 5 5 5 0 0"), stat_text("5 5 5 5 5 5 5 5 0 0"), 0.0},
        {"every counter went backwards", stat_text("500 0 500 5000 0 0 0 0 0 0"),
         stat_text("100 0 100 1000 0 0 0 0 0 0"), 0.0},
        {"idle went backwards while busy rose", stat_text("100 0 0 1000 0 0 0 0 0 0"),
         stat_text("300 0 0 900 0 0 0 0 0 0"), 0.0},
        {"busy went backwards while idle rose", stat_text("300 0 0 900 0 0 0 0 0 0"),
         stat_text("100 0 0 1500 0 0 0 0 0 0"), 0.0},
        {"file missing at the sample", stat_text("0 0 0 0 0 0 0 0 0 0"), std::nullopt, 0.0},
        {"file missing when made", std::nullopt, stat_text("10 0 0 10 0 0 0 0 0 0"), 0.0},
        {"empty file", stat_text("0 0 0 0 0 0 0 0 0 0"), "", 0.0},
        {"first line is not the aggregate", stat_text("0 0 0 0 0 0 0 0 0 0"),
         "cpu0 10 0 0 10 0 0 0 0 0 0\ncpu  10 0 0 10 0 0 0 0 0 0\n", 0.0},
        {"too few columns", stat_text("0 0 0 0 0 0 0 0 0 0"), "cpu 10 0 10\n", 0.0},
        {"a column that is not a number", stat_text("0 0 0 0 0 0 0 0 0 0"), stat_text("10 0 x 10 0 0 0 0 0 0"), 0.0},
        {"a number with trailing letters", stat_text("0 0 0 0 0 0 0 0 0 0"), stat_text("10 0 0 10abc 0 0 0 0 0 0"),
         0.0},
        {"a negative column", stat_text("0 0 0 0 0 0 0 0 0 0"), stat_text("10 0 0 -10 0 0 0 0 0 0"), 0.0},
        {"binary garbage", stat_text("0 0 0 0 0 0 0 0 0 0"), std::string("\x7f\x45\x4c\x46\0\0\x01", 7), 0.0},
    };
    for (const CpuCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProcFixture proc;
        proc.meminfo(meminfo_normal);
        proc.stat(c.before);
        const auto sampler = make_proc_load_sampler(proc.root());
        proc.stat(c.after);
        const LoadSample s = sampler->sample();
        EXPECT_EQ(s.cpu_percent, c.expected);
        EXPECT_EQ(s.ram_percent, 75.0); // a bad stat file leaves the memory figure alone
    }
}

TEST(ProcLoadSampler, EachSampleStartsTheNextInterval)
{
    ProcFixture proc;
    proc.meminfo(meminfo_normal);
    proc.stat(stat_text("0 0 0 0 0 0 0 0 0 0"));
    const auto sampler = make_proc_load_sampler(proc.root());

    proc.stat(stat_text("10 0 0 30 0 0 0 0 0 0"));
    EXPECT_EQ(sampler->sample().cpu_percent, 25.0);

    // Measured from the previous sample (10 busy, 30 idle), not from when the sampler was made.
    proc.stat(stat_text("40 0 0 40 0 0 0 0 0 0"));
    EXPECT_EQ(sampler->sample().cpu_percent, 75.0);

    // No change since: the interval is empty.
    EXPECT_EQ(sampler->sample().cpu_percent, 0.0);

    // After counters went backwards, the lower reading is the new baseline.
    proc.stat(stat_text("4 0 0 4 0 0 0 0 0 0"));
    EXPECT_EQ(sampler->sample().cpu_percent, 0.0);
    proc.stat(stat_text("5 0 0 7 0 0 0 0 0 0"));
    EXPECT_EQ(sampler->sample().cpu_percent, 25.0);

    // An unreadable file in between keeps the last good reading as the baseline.
    proc.stat(std::nullopt);
    EXPECT_EQ(sampler->sample().cpu_percent, 0.0);
    proc.stat("cpu garbage\n");
    EXPECT_EQ(sampler->sample().cpu_percent, 0.0);
    proc.stat(stat_text("15 0 0 7 0 0 0 0 0 0"));
    EXPECT_EQ(sampler->sample().cpu_percent, 100.0);
}

TEST(ProcLoadSampler, MemoryInUseOfTotal)
{
    struct MemCase {
        const char* name;
        std::optional<std::string> meminfo;
        double expected;
    };
    const std::vector<MemCase> cases = {
        {"total less available", meminfo_normal, 75.0},
        {"rounded to one decimal", "MemTotal: 3 kB\nMemAvailable: 2 kB\n", 33.3},
        {"rounds up", "MemTotal: 3 kB\nMemAvailable: 1 kB\n", 66.7},
        {"all available", "MemTotal: 4096 kB\nMemAvailable: 4096 kB\n", 0.0},
        {"none available", "MemTotal: 4096 kB\nMemAvailable: 0 kB\n", 100.0},
        {"without MemAvailable: free, buffers and cached",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 150 kB\nSwapCached: 400 kB\n", 70.0},
        {"MemAvailable is preferred to the sum", meminfo_normal + "SwapTotal: 0 kB\n", 75.0},
        {"without MemAvailable or Cached", "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\n", 0.0},
        {"without MemTotal", "MemFree: 100 kB\nMemAvailable: 250 kB\n", 0.0},
        {"MemTotal of zero", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0.0},
        {"more available than total", "MemTotal: 100 kB\nMemAvailable: 200 kB\n", 0.0},
        {"total that is not a number", "MemTotal: lots kB\nMemAvailable: 250 kB\n", 0.0},
        {"available that is not a number", "MemTotal: 1000 kB\nMemAvailable: -250 kB\n", 0.0},
        {"empty file", "", 0.0},
        {"file missing", std::nullopt, 0.0},
    };
    for (const MemCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProcFixture proc;
        proc.stat(stat_text("0 0 0 0 0 0 0 0 0 0"));
        proc.meminfo(c.meminfo);
        const auto sampler = make_proc_load_sampler(proc.root());
        proc.stat(stat_text("1 0 0 1 0 0 0 0 0 0"));
        const LoadSample s = sampler->sample();
        EXPECT_EQ(s.ram_percent, c.expected);
        EXPECT_EQ(s.cpu_percent, 50.0); // a bad meminfo leaves the processor figure alone
    }
}

TEST(ProcLoadSampler, NothingReadableGivesZeroes)
{
    ProcFixture proc; // an empty folder: neither file exists
    const auto sampler = make_proc_load_sampler(proc.root());
    for (int i = 0; i < 3; ++i) {
        const LoadSample s = sampler->sample();
        EXPECT_EQ(s.cpu_percent, 0.0);
        EXPECT_EQ(s.ram_percent, 0.0);
    }
    const auto nowhere = make_proc_load_sampler(proc.root() / "does-not-exist");
    EXPECT_EQ(nowhere->sample().cpu_percent, 0.0);
    EXPECT_EQ(nowhere->sample().ram_percent, 0.0);
}

bool is_one_decimal_percent(double v)
{
    return std::isfinite(v) && v >= 0.0 && v <= 100.0 && std::abs(v * 10.0 - std::round(v * 10.0)) < 1e-6;
}

TEST(ProcLoadSampler, RealProcGivesPercentagesOfOneDecimal)
{
    const auto sampler = make_proc_load_sampler("/");
    // Keep one processor busy for a moment so the interval is not empty.
    volatile double sink = 0;
    for (int i = 0; i < 2'000'000; ++i)
        sink = sink + std::sqrt(static_cast<double>(i));
    const LoadSample s = sampler->sample();
    EXPECT_TRUE(is_one_decimal_percent(s.cpu_percent)) << s.cpu_percent;
    EXPECT_TRUE(is_one_decimal_percent(s.ram_percent)) << s.ram_percent;
    EXPECT_GT(s.ram_percent, 0.0); // a running machine uses some memory

    LoadSampler& shared = system_load_sampler();
    EXPECT_EQ(&shared, &system_load_sampler());
    const LoadSample t = shared.sample();
    EXPECT_TRUE(is_one_decimal_percent(t.cpu_percent)) << t.cpu_percent;
    EXPECT_TRUE(is_one_decimal_percent(t.ram_percent)) << t.ram_percent;
}

} // namespace
} // namespace qendral
