// The cues as a user hears them: the window plays through SDL's disk driver, and the recording
// is taken apart into the tones it is made of, sample for sample.
#include "audio/tone.h"
#include "gui/qendral_terminal.h"
#include "support/disk_audio.h"
#include "support/test_window.h"
#include "support/scoped_env.h"

#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace qendral;
using namespace qendral::testing;

const std::vector<std::int16_t> chirp_frames = synthesize_tone(880.0, 0.05);
const std::vector<std::int16_t> success_frames = synthesize_tone(440.0, 0.15);
const std::vector<std::int16_t> error_frames = synthesize_tone(110.0, 0.3);
constexpr std::size_t longest_tone = 13230;

enum Tone : std::size_t { chirp_tone, success_tone, error_tone };

// The three tones as the mixer adds them at `volume` on its 0 to 128 scale, in Tone order.
std::vector<std::vector<int>> tones_at(int volume)
{
    return {at_mixer_volume(chirp_frames, volume), at_mixer_volume(success_frames, volume),
            at_mixer_volume(error_frames, volume)};
}

// The sound file, made before the window, which opens the output.
struct WithDiskAudio {
    DiskAudioFile disk;
};

// A window whose sound goes to a file, its output open (the window opens it in the background).
struct CueWindow : WithDiskAudio, TestWindow {
    CueWindow() : TestWindow({.shown = false}) { opened = w->audio_output->is_open(); }

    bool opened = false;

    // Presses keys on a thread of its own, as the system-wide listener does.
    void press_from_listener_thread(int count, std::chrono::milliseconds apart = {})
    {
        std::thread([&] {
            for (int i = 0; i < count; ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(apart);
                probe->press(KeyEvent::character_key(U'k'));
            }
        }).join();
    }

    // Lets everything played so far, up to `frames` long, sound out.
    void wait_for_quiet(std::size_t frames = longest_tone)
    {
        ASSERT_TRUE(disk.wait_until_written(disk.bytes(), frames));
    }

    // Lets everything played so far sound out, closes the window and gives what was heard.
    std::vector<std::int16_t> recording(std::size_t frames = longest_tone)
    {
        wait_for_quiet(frames);
        w.reset();
        return disk.read();
    }
};

std::vector<std::int16_t> frames_from(const std::vector<std::int16_t>& recording, std::size_t start, std::size_t count)
{
    const auto begin = recording.begin() + static_cast<std::ptrdiff_t>(2 * start);
    return {begin, begin + static_cast<std::ptrdiff_t>(2 * std::min(count, recording.size() / 2 - start))};
}

TEST(AudioCues, StartingAMissionAndTypingPlayTheSuccessToneThenA880HzChirpAtHalfScale)
{
    CueWindow win;
    ASSERT_TRUE(win.opened);
    ASSERT_EQ(win.w->vol_slider->value(), 50);
    win.w->start_btn->click();
    win.wait_for_quiet(success_frames.size() / 2);
    win.press_from_listener_thread(1);
    const std::vector<std::int16_t> heard = win.recording(chirp_frames.size() / 2);

    const Hearing hearing = hear(heard, tones_at(64)); // 0.5 of 128
    ASSERT_TRUE(hearing.explained) << hearing.why_not;
    ASSERT_EQ(hearing.heard.size(), 2u);
    EXPECT_EQ(hearing.heard[0].tone, success_tone);
    EXPECT_EQ(hearing.heard[1].tone, chirp_tone);
    EXPECT_EQ(hearing.total(chirp_tone), 1);

    const std::vector<std::int16_t> chirp = frames_from(heard, hearing.heard[1].start, chirp_frames.size() / 2);
    EXPECT_NEAR(sounding_frequency(chirp), 880.0, 5.0);
    EXPECT_NEAR(peak(chirp) / 32767.0, 0.5, 0.01);
}

TEST(AudioCues, EachCuePlaysItsOwnTone)
{
    const struct {
        const char* name;
        void (QendralTerminal::*cue)();
        Tone tone;
    } cues[] = {
        {"key cue", &QendralTerminal::play_key_cue, chirp_tone},
        {"success cue", &QendralTerminal::play_success_cue, success_tone},
        {"error cue", &QendralTerminal::play_error_cue, error_tone},
    };
    for (const auto& c : cues) {
        SCOPED_TRACE(c.name);
        CueWindow win;
        ASSERT_TRUE(win.opened);
        ((*win.w).*c.cue)();
        const Hearing hearing = hear(win.recording(tones_at(64)[c.tone].size()), tones_at(64));
        ASSERT_TRUE(hearing.explained) << hearing.why_not;
        ASSERT_EQ(hearing.heard.size(), 1u);
        EXPECT_EQ(hearing.heard[0].tone, c.tone);
        EXPECT_EQ(hearing.heard[0].count, 1);
    }
}

TEST(AudioCues, MutedOrAtSliderZeroEveryCueIsSilent)
{
    const struct {
        const char* name;
        bool mute;
        int slider;
    } cases[] = {
        {"muted at slider 50", true, 50},
        {"sound on at slider 0", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CueWindow win;
        ASSERT_TRUE(win.opened); // silence from the mixer, not from a closed output
        if (c.mute)
            win.w->mute_btn->click();
        win.w->vol_slider->setValue(c.slider);
        win.w->start_btn->click();
        win.press_from_listener_thread(3);
        win.w->play_success_cue();
        win.w->play_error_cue();
        const auto mark = win.disk.bytes();
        const std::vector<std::int16_t> heard = win.recording();
        ASSERT_GT(heard.size() * sizeof(std::int16_t), mark); // the mixer ran on past the cues
        EXPECT_EQ(peak(heard), 0);
    }
}

TEST(AudioCues, MovingTheSliderWhileMutedTakesEffectOnUnmuting)
{
    CueWindow win;
    ASSERT_TRUE(win.opened);
    QendralTerminal& w = *win.w;
    w.mute_btn->click();
    EXPECT_EQ(w.mute_btn->text(), "[ SOUND: MUTED ]");
    w.vol_slider->setValue(80);
    EXPECT_DOUBLE_EQ(w.volume, 0.8);
    w.play_success_cue(); // still muted: nothing
    win.wait_for_quiet(success_frames.size() / 2);

    w.mute_btn->click();
    EXPECT_EQ(w.mute_btn->text(), "[ SOUND: ON ]");
    w.play_key_cue();

    const Hearing hearing = hear(win.recording(chirp_frames.size() / 2), tones_at(102)); // 0.8 of 128 is 102.4
    ASSERT_TRUE(hearing.explained) << hearing.why_not;
    ASSERT_EQ(hearing.heard.size(), 1u);
    EXPECT_EQ(hearing.heard[0].tone, chirp_tone);
    EXPECT_EQ(hearing.heard[0].count, 1);
}

// The level reaches tones already sounding: muting cuts off the rest of a long tone.
TEST(AudioCues, MutingSilencesAToneStillPlaying)
{
    CueWindow win;
    ASSERT_TRUE(win.opened);
    win.w->play_error_cue();
    // Well into the tone, but short of its last quarter, then mute.
    ASSERT_TRUE(win.disk.wait_until_written(win.disk.bytes(), 0));
    win.w->mute_btn->click();
    const std::vector<std::int16_t> heard = win.recording();

    std::size_t first = heard.size(), last = 0;
    for (std::size_t f = 0; f < heard.size() / 2; ++f) {
        if (heard[2 * f] != 0) {
            first = std::min(first, f);
            last = f;
        }
    }
    ASSERT_LT(first, last) << "the tone never sounded";
    EXPECT_EQ(peak(heard), 32766 * 64 / 128);
    EXPECT_LT(last - first, 13230u * 3 / 4) << "the tone played on after muting";
}

TEST(AudioCues, TenKeysWithin50MillisecondsPlayTenOverlappingChirps)
{
    CueWindow win;
    ASSERT_TRUE(win.opened);
    // Low enough that ten chirps together stay clear of the sample range's end, so they add up.
    win.w->vol_slider->setValue(5);
    win.w->start_btn->click();
    const auto began = std::chrono::steady_clock::now();
    win.press_from_listener_thread(10, std::chrono::milliseconds(2));
    const auto took = std::chrono::steady_clock::now() - began;

    const Hearing hearing = hear(win.recording(success_frames.size() / 2), tones_at(6)); // 0.05 of 128 is 6.4
    ASSERT_TRUE(hearing.explained) << hearing.why_not;
    EXPECT_EQ(hearing.total(success_tone), 1);
    EXPECT_EQ(hearing.total(chirp_tone), 10);
    const int together = most_overlapping(hearing, chirp_tone, chirp_frames.size() / 2);
    EXPECT_GT(together, 1);
    // The first chirp is still being mixed 33 ms after its press (its fourth of five buffers), so
    // presses that all came within 30 ms sound at once.
    if (took < std::chrono::milliseconds(30))
        EXPECT_EQ(together, 10);
}

// At full volume a lone chirp plays at its full level, sample for sample, and a burst of fast
// typing, its chirps overlapping seven deep, is turned down as a whole rather than clipped: no
// sample is held at the end of the range, and what is heard is still the 880 Hz chirp, loud,
// with no more of its third harmonic than the ear can tell (clipped, the burst had 3,363
// samples at full scale, up to 26 in a row, and 1.4 % of its energy at the third harmonic).
TEST(AudioCues, ChirpsAtFullVolumeNeverClip)
{
    const struct {
        const char* what;
        int keys;
        std::chrono::milliseconds apart;
    } cases[] = {
        {"one key", 1, {}},
        {"20 keys 8 ms apart", 20, std::chrono::milliseconds(8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CueWindow win;
        ASSERT_TRUE(win.opened);
        win.w->vol_slider->setValue(100);
        win.w->start_btn->click();
        win.wait_for_quiet(success_frames.size() / 2);
        const auto began = std::chrono::steady_clock::now();
        win.press_from_listener_thread(c.keys, c.apart);
        const auto took = std::chrono::steady_clock::now() - began;
        const std::vector<std::int16_t> heard = win.recording(chirp_frames.size() / 2);

        // The start tone alone, then the keys' chirps, after some silence.
        std::size_t first = 0;
        while (first < heard.size() / 2 && heard[2 * first] == 0)
            ++first;
        std::size_t burst = first + success_frames.size() / 2;
        while (burst < heard.size() / 2 && heard[2 * burst] == 0)
            ++burst;
        ASSERT_LT(burst, heard.size() / 2) << "no chirp heard";
        const std::vector<std::int16_t> chirps = frames_from(heard, burst - 1, heard.size() / 2);

        EXPECT_LT(longest_full_scale_run(heard), 2);
        if (c.keys == 1)
            EXPECT_NEAR(sounding_frequency(chirps), 880.0, 5.0);
        else // overlapping at phases the presses' timing decides: most of it is still the chirp's
            EXPECT_GT(energy_share_between(chirps, 780.0, 980.0), 0.75);
        EXPECT_GT(peak(chirps), 0.95 * 32767);
        EXPECT_LT(energy_at(chirps, 3 * 880.0) / energy_at(chirps, 880.0), 1e-3);
        const Hearing hearing = hear(heard, tones_at(128));
        if (c.keys == 1) {
            ASSERT_TRUE(hearing.explained) << hearing.why_not;
            EXPECT_EQ(hearing.total(chirp_tone), 1);
        } else if (took < std::chrono::milliseconds(300)) {
            // Presses this close overlap chirps in phase enough to pass the range: had the sum
            // not been turned down, the recording would be the chirps added up.
            EXPECT_FALSE(hearing.explained) << "the chirps never added up past the range";
        }
    }
}

// Without a working sound output (the silent dummy driver, or a driver that cannot open at all)
// the window opens and every control does its work.
TEST(AudioCues, EveryHandlerWorksWithoutASoundDevice)
{
    const struct {
        const char* driver;
        bool opens;
    } drivers[] = {
        {"dummy", true},
        {"no-such-driver", false},
    };
    for (const auto& d : drivers) {
        SCOPED_TRACE(d.driver);
        ScopedEnv chosen("SDL_AUDIODRIVER", d.driver);
        TestWindow win;
        QendralTerminal& w = *win.w;
        const auto& probe = win.probe;
        ASSERT_TRUE(w.isVisible());
        EXPECT_EQ(w.audio_output->is_open(), d.opens);

        w.mute_btn->click();
        EXPECT_EQ(w.mute_btn->text(), "[ SOUND: MUTED ]");
        EXPECT_FALSE(w.sound_enabled);
        w.vol_slider->setValue(30);
        EXPECT_DOUBLE_EQ(w.volume, 0.3);
        w.mute_btn->click();
        EXPECT_EQ(w.mute_btn->text(), "[ SOUND: ON ]");
        EXPECT_TRUE(w.sound_enabled);

        w.start_btn->click();
        EXPECT_TRUE(w.mission_active);
        std::thread([&] {
            for (char32_t c : {U'a', U'b', U'c'})
                probe->press(KeyEvent::character_key(c));
        }).join();
        EXPECT_EQ(w.engine->total_chars.load(), 3u);
        w.play_success_cue();
        w.play_error_cue();

        w.stop_btn->click();
        EXPECT_FALSE(w.mission_active);
        EXPECT_TRUE(w.uplink_btn->isVisible());
        w.stop_btn->click();
        EXPECT_FALSE(w.isVisible());
    }
}

} // namespace
