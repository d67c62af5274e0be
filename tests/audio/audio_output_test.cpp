// The sound output on SDL's own drivers: the disk driver records what the mixer really produces,
// and drivers that cannot open show the silent fallback.
#include "audio/audio_output.h"
#include "audio/tone.h"
#include "support/disk_audio.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using namespace qendral;
using namespace qendral::testing;

TEST(MixerVolume, LevelsRoundOntoTheMixerScale)
{
    const struct {
        double level;
        int volume;
    } cases[] = {
        {0.0, 0},    {1.0, 128},  {0.5, 64}, {0.8, 102}, // 102.4
        {0.05, 6},   {0.37, 47},                         // 6.4, 47.36
        {0.01, 1},   {0.03, 4},                          // 1.28, 3.84: rounded, not truncated
        {0.0039, 0}, {0.0040, 1},                        // either side of half a step
        {-0.2, 0},   {1.5, 128},                         // clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ(mixer_volume(c.level), c.volume) << "level " << c.level;
}

TEST(AudioOutput, PlaysMixAtTheirVolumeFromAnyThread)
{
    DiskAudioFile disk;
    const std::vector<std::int16_t> chirp_frames = synthesize_tone(KEY_TONE.frequency, KEY_TONE.duration);
    const std::vector<std::int16_t> error_frames = synthesize_tone(ERROR_TONE.frequency, ERROR_TONE.duration);
    std::uintmax_t mark = 0;
    {
        AudioOutput output;
        ASSERT_TRUE(output.is_open());
        Sound chirp(output, chirp_frames);
        Sound error(output, error_frames);
        EXPECT_EQ(chirp.frame_count(), 2205u);
        chirp.set_volume(0.25);
        error.set_volume(0.1);
        // One play from another thread, two on this one, overlapping.
        std::thread([&] { chirp.play(); }).join();
        error.play();
        chirp.play();
        mark = disk.bytes();
        ASSERT_TRUE(disk.wait_until_written(mark, 13230));
    }
    const Hearing hearing = hear(disk.read(), {at_mixer_volume(chirp_frames, 32), at_mixer_volume(error_frames, 13)});
    ASSERT_TRUE(hearing.explained) << hearing.why_not;
    EXPECT_EQ(hearing.total(0), 2);
    EXPECT_EQ(hearing.total(1), 1);
}

// The device opens in the background, at the first play unless asked before. The play that
// opened it sounds once the device is open, whole and at its level, and so do later ones.
TEST(AudioOutput, OpensAtTheFirstPlayWhichSoundsOnceOpen)
{
    DiskAudioFile disk;
    const std::vector<std::int16_t> frames = synthesize_tone(SUCCESS_TONE.frequency, SUCCESS_TONE.duration);
    {
        AudioOutput output;
        Sound tone(output, frames);
        tone.set_volume(1.0);
        EXPECT_FALSE(output.has_opened());
        EXPECT_EQ(tone.frame_count(), 0u);
        tone.play(); // nothing is open yet: this opens it

        ASSERT_TRUE(output.is_open());
        EXPECT_TRUE(output.has_opened());
        EXPECT_EQ(tone.frame_count(), 6615u);
        ASSERT_TRUE(disk.wait_until_written(disk.bytes(), 6615));
        tone.play();
        ASSERT_TRUE(disk.wait_until_written(disk.bytes(), 6615));
    }
    const Hearing hearing = hear(disk.read(), {at_mixer_volume(frames, 128)});
    ASSERT_TRUE(hearing.explained) << hearing.why_not;
    ASSERT_EQ(hearing.heard.size(), 2u);
    EXPECT_EQ(hearing.total(0), 2);
}

TEST(AudioOutput, SecondOutputKeepsPlayingWhenTheFirstCloses)
{
    DiskAudioFile disk;
    const std::vector<std::int16_t> frames = synthesize_tone(SUCCESS_TONE.frequency, SUCCESS_TONE.duration);
    {
        auto first = std::make_unique<AudioOutput>();
        AudioOutput second;
        ASSERT_TRUE(first->is_open());
        ASSERT_TRUE(second.is_open());
        first.reset();
        Sound tone(second, frames);
        tone.set_volume(1.0);
        tone.play();
        ASSERT_TRUE(disk.wait_until_written(disk.bytes(), 6615));
    }
    const Hearing hearing = hear(disk.read(), {at_mixer_volume(frames, 128)});
    ASSERT_TRUE(hearing.explained) << hearing.why_not;
    EXPECT_EQ(hearing.total(0), 1);
}

// Where no output opens, everything still works and does nothing, and nothing is printed: not by
// SDL, and not by the system's sound library (ALSA with no usable configuration complains on
// stderr unless told otherwise).
TEST(AudioOutput, WithoutADeviceSoundsAreSilentNoOpsAndNothingIsPrinted)
{
    const auto empty_alsa_config =
        std::filesystem::temp_directory_path() / ("qendral-empty-alsa-" + std::to_string(::getpid()) + ".conf");
    std::ofstream(empty_alsa_config).put('\n');
    ScopedEnv alsa_config("ALSA_CONFIG_PATH", empty_alsa_config.string());

    for (const char* driver : {"no-such-driver", "alsa"}) {
        SCOPED_TRACE(driver);
        ScopedEnv chosen("SDL_AUDIODRIVER", driver);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        {
            AudioOutput output;
            EXPECT_FALSE(output.is_open());
            Sound tone(output, synthesize_tone(KEY_TONE.frequency, KEY_TONE.duration));
            EXPECT_EQ(tone.frame_count(), 0u);
            tone.set_volume(0.7);
            tone.play();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    std::filesystem::remove(empty_alsa_config);
}

} // namespace
