// The three synthesised tones, checked against the tone table and against sample values worked
// out independently of the program.
#include "audio/tone.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace qendral;

struct ToneRow {
    const char* name;
    ToneParameters tone;
    std::size_t frames;
    int whole_cycles;
    // Samples 1, 2 and the last: sin(...) * 32767 truncated toward zero. Rounding would make the
    // first two one larger; rounding down would make the last one smaller.
    int second, third, last;
};

const ToneRow tone_table[] = {
    {"key", KEY_TONE, 2205, 44, 4097, 8130, -4097},
    {"success", SUCCESS_TONE, 6615, 66, 2052, 4097, -2052},
    {"error", ERROR_TONE, 13230, 33, 513, 1026, -513},
};

TEST(ToneTable, EachToneMatchesItsRow)
{
    for (const ToneRow& row : tone_table) {
        SCOPED_TRACE(row.name);
        const std::vector<std::int16_t> frames = synthesize_tone(row.tone.frequency, row.tone.duration);
        ASSERT_EQ(frames.size(), 2 * row.frames);

        EXPECT_EQ(frames[0], 0);
        EXPECT_EQ(frames[2 * 1], row.second);
        EXPECT_EQ(frames[2 * 2], row.third);
        EXPECT_EQ(frames[2 * (row.frames - 1)], row.last);

        int sign_changes = 0;
        int sign = 0;
        int loudest = 0;
        for (std::size_t i = 0; i < row.frames; ++i) {
            const int left = frames[2 * i];
            ASSERT_EQ(left, frames[2 * i + 1]) << "channels differ at frame " << i;
            ASSERT_GE(left, -32767) << "frame " << i;
            ASSERT_LE(left, 32767) << "frame " << i;
            loudest = std::max(loudest, std::abs(left));
            const int now = (left > 0) - (left < 0);
            if (now != 0 && sign != 0 && now != sign)
                ++sign_changes;
            if (now != 0)
                sign = now;
        }
        // Starting at phase zero and stopping one sample short of the last zero crossing: every
        // half cycle but the first begins with a change of sign.
        EXPECT_EQ(sign_changes, 2 * row.whole_cycles - 1);
        // Near the crest, not clipped and not scaled down.
        EXPECT_GE(loudest, 32700);
    }
}

TEST(ToneTable, DurationsTooShortForOneFrameGiveNoFrames)
{
    EXPECT_TRUE(synthesize_tone(880.0, 0.0).empty());
    EXPECT_TRUE(synthesize_tone(880.0, 0.5 / SAMPLE_RATE).empty());
    EXPECT_EQ(synthesize_tone(880.0, 1.0 / SAMPLE_RATE).size(), 2u);
}

} // namespace
