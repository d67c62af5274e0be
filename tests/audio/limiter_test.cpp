// The limiter the mixer brings its sum into the sample range with: a sum that fits is left as
// it is, one that does not is turned down, never clipped, and the gain comes back afterwards.
#include "audio/limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

using qendral::Limiter;

constexpr std::size_t buffer_frames = 512; // as the output mixes

// An 880 Hz sine of `amplitude` for `frames` frames, as the sum of the plays might hold it.
std::vector<std::int32_t> sine(double amplitude, std::size_t frames)
{
    std::vector<std::int32_t> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<std::int32_t>(amplitude * std::sin(2.0 * std::numbers::pi * 880.0 * i / 44100.0));
    return out;
}

// `mono` on both channels through `limiter`, a buffer at a time; the left channel back.
std::vector<int> limited(Limiter& limiter, const std::vector<std::int32_t>& mono)
{
    std::vector<int> out;
    for (std::size_t at = 0; at < mono.size(); at += buffer_frames) {
        const std::size_t frames = std::min(buffer_frames, mono.size() - at);
        std::vector<std::int32_t> sum(2 * frames);
        for (std::size_t f = 0; f < frames; ++f)
            sum[2 * f] = sum[2 * f + 1] = mono[at + f];
        std::vector<std::int16_t> buffer(2 * frames);
        limiter.apply(sum.data(), buffer.data(), frames, 2);
        for (std::size_t f = 0; f < frames; ++f) {
            EXPECT_EQ(buffer[2 * f], buffer[2 * f + 1]) << "frame " << at + f;
            out.push_back(buffer[2 * f]);
        }
    }
    return out;
}

TEST(Limiter, SumsThatFitPassSampleForSample)
{
    const struct {
        const char* what;
        std::vector<std::int32_t> sum;
    } cases[] = {
        {"silence", std::vector<std::int32_t>(2000, 0)},
        {"a tone at full level", sine(32766, 4410)},
        {"the ends of the range", {32767, -32767, 0, 32767, 32767, -32767, -32767}},
        {"a quiet tone", sine(300, 4410)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Limiter limiter;
        const std::vector<int> out = limited(limiter, c.sum);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), c.sum.begin()));
    }
}

// Overlapping chirps: from just past the range to all sixteen channels in phase at full volume.
TEST(Limiter, SumsPastTheRangeAreTurnedDownNotClipped)
{
    for (const double amplitude : {32800.0, 2 * 32766.0, 7 * 32766.0, 16 * 32766.0}) {
        SCOPED_TRACE(amplitude);
        Limiter limiter;
        const std::vector<std::int32_t> sum = sine(amplitude, 4410);
        const std::vector<int> out = limited(limiter, sum);
        int loudest = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_LT(std::abs(out[i]), 32767) << "frame " << i << " at full scale";
            ASSERT_LE(std::abs(out[i]), std::abs(sum[i])) << "frame " << i << " turned up";
            // Only scaled: every sample keeps its sign, so the tone keeps its zero crossings.
            ASSERT_GE(static_cast<long long>(out[i]) * sum[i], 0) << "frame " << i;
            loudest = std::max(loudest, std::abs(out[i]));
        }
        // Turned down no further than it takes.
        EXPECT_GT(loudest, 0.97 * 32767);
    }
}

TEST(Limiter, GainComesBackOnceTheSumFitsAgain)
{
    const std::vector<std::int32_t> loud = sine(4 * 32766.0, 4410);  // 100 ms
    const std::vector<std::int32_t> quiet = sine(10000.0, 3 * 4410); // then 300 ms
    std::vector<std::int32_t> sum = loud;
    sum.insert(sum.end(), quiet.begin(), quiet.end());

    Limiter limiter;
    const std::vector<int> out = limited(limiter, sum);
    // Just after the loud part the quiet tone is still turned down...
    const auto quiet_peak = [&](std::size_t from, std::size_t frames) {
        int most = 0;
        for (std::size_t i = from; i < from + frames; ++i)
            most = std::max(most, std::abs(out[i]));
        return most;
    };
    EXPECT_LT(quiet_peak(loud.size(), 441), 5000);
    // ...rises back without a jump...
    EXPECT_LT(quiet_peak(loud.size() + 2205, 441), 10000 - 500);
    // ...and 150 ms on passes sample for sample.
    const std::size_t settled = loud.size() + 6615;
    EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(settled), out.end(),
                           sum.begin() + static_cast<std::ptrdiff_t>(settled)));

    // A new output starts at the full gain.
    Limiter reused;
    limited(reused, loud);
    reused.reset();
    const std::vector<int> afresh = limited(reused, quiet);
    EXPECT_TRUE(std::equal(afresh.begin(), afresh.end(), quiet.begin()));
}

} // namespace
