#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qendral {

namespace audio_detail {
class Mixer;
struct Voice;
} // namespace audio_detail

// The process's sound output: 44100 Hz, signed 16-bit, stereo, a 512-frame buffer and 16
// mixing channels, summed with headroom: where the sounds playing together would pass the sample
// range, the sum is turned down (see Limiter) instead of clipped. The device is opened by the
// first AudioOutput to open it and shared by any others alive at the same time; it closes when
// the last AudioOutput and the last Sound made on it are gone. When no device can be opened (no
// sound hardware, an unknown driver named in SDL_AUDIODRIVER) the output stays closed and every
// Sound made on it does nothing, silently.
//
// The device is opened on a thread of its own, begun by begin_opening(), by the first is_open()
// or by the first play, so that loading the sound libraries and starting the device take nothing
// from the caller: a program that plays nothing never loads them. Sounds may be made before or
// during the opening; the plays asked for until it has finished sound once the device is open.
class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts opening the device in the background and returns at once; later calls do nothing.
    void begin_opening();
    // Begins the opening if need be, waits for it to finish, and says whether the device is open.
    bool is_open() const;
    // Whether the device is open by now, without waiting and without beginning the opening.
    bool has_opened() const;

private:
    friend class Sound;
    std::shared_ptr<audio_detail::Mixer> mixer;
};

// The mixer's volume scale, 0 (silent) to 128 (full), for a level 0.0 to 1.0: rounded to the
// nearest step, levels outside the range clamped.
int mixer_volume(double level);

// One sound held in memory: interleaved stereo frames at the output's rate, owned by the Sound
// for as long as the mixer may read them.
//
// play() and set_volume() may be called from any thread and take no lock of the caller's;
// play() starts the sound on a free mixing channel and returns at once, so several plays
// overlap. When every channel is busy the play is dropped, and so is every play once the output
// has failed to open.
class Sound {
public:
    Sound(const AudioOutput& output, std::vector<std::int16_t> stereo_frames);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    void play() const;
    // The level from 0.0 (silent) to 1.0 (full) for every later play, and for plays still
    // sounding from the next mixed buffer on.
    void set_volume(double level);

    // The frames a play sounds: 0 while the output is not (or not yet) open.
    std::size_t frame_count() const;

private:
    std::shared_ptr<audio_detail::Mixer> mixer;
    std::shared_ptr<audio_detail::Voice> voice;
};

} // namespace qendral
