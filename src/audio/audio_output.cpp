#include "audio/audio_output.h"

#include "audio/backend_messages.h"
#include "audio/limiter.h"
#include "audio/mixer_library.h"
#include "audio/tone.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>

namespace qendral {

namespace {

constexpr int OUTPUT_CHANNELS = 2;
// 11.6 ms at 44100 Hz: a chirp starts with its key press, not 46 ms after it as with SDL's usual
// 2048 frames.
constexpr int BUFFER_FRAMES = 512;
// Enough for ten overlapping chirps of fast typing, with a tone or two on top.
constexpr std::size_t MIXING_CHANNELS = 16;

// Opening and closing the mixer are not safe to run from two threads at once.
std::mutex open_close_mutex;

} // namespace

namespace audio_detail {

class Mixer;

// A sound's samples and the volume it plays at.
struct Voice {
    const Mixer* owner = nullptr;
    std::vector<std::int16_t> frames;
    // Written by set_volume on any thread, read by the mixing thread at each buffer.
    std::atomic<int> volume{MIX_MAX_VOLUME};
};

namespace {

// The sounds playing, mixed by the program itself rather than on SDL_mixer's channels: SDL_mixer
// adds each channel into the output with clipping, so overlapping chirps at a high volume
// crackle. Here the plays are summed at full width and the limiter brings the sum into range.
//
// A play takes a free slot with one compare-and-swap, from any thread, and never waits for the
// mixing thread. The slots are the process's, not an output's: outputs open at the same time
// share one device and one mix.
struct Playback {
    struct Slot {
        std::atomic<Voice*> voice{nullptr};
        std::size_t position = 0; // samples mixed so far; under `mutex`
    };
    std::array<Slot, MIXING_CHANNELS> slots;
    // Held while a buffer is mixed and while a sound that may be playing is destroyed, so the
    // mixing thread never reads samples that are gone.
    std::mutex mutex;
    Limiter limiter;
    std::vector<std::int32_t> sum;

    void mix(std::int16_t* out, std::size_t samples)
    {
        sum.assign(samples, 0);
        for (Slot& slot : slots) {
            Voice* voice = slot.voice.load(std::memory_order_acquire);
            if (!voice)
                continue;
            const int volume = voice->volume.load(std::memory_order_relaxed);
            const std::size_t n = std::min(samples, voice->frames.size() - slot.position);
            const std::int16_t* from = voice->frames.data() + slot.position;
            // Scaled as SDL scales a sample for the mixer's volume: truncated toward zero.
            for (std::size_t i = 0; i < n; ++i)
                sum[i] += from[i] * volume / MIX_MAX_VOLUME;
            slot.position += n;
            if (slot.position == voice->frames.size())
                release(slot);
        }
        limiter.apply(sum.data(), out, samples / OUTPUT_CHANNELS, OUTPUT_CHANNELS);
    }

    // Under `mutex`, or from the mixing thread.
    static void release(Slot& slot)
    {
        slot.position = 0;
        slot.voice.store(nullptr, std::memory_order_release);
    }

    // Ends the plays of `voice`, or of every voice of `owner`, at once. Under `mutex`.
    void stop(const Voice* voice, const Mixer* owner)
    {
        for (Slot& slot : slots) {
            const Voice* playing = slot.voice.load(std::memory_order_acquire);
            if (playing && (playing == voice || playing->owner == owner))
                release(slot);
        }
    }
};

Playback playback;

// Runs on SDL's mixing thread, in SDL_mixer's place for music, for every buffer; SDL_mixer's own
// channels play nothing and add nothing.
void SDLCALL mix_plays(void*, Uint8* stream, int bytes)
{
    std::lock_guard lock(playback.mutex);
    playback.mix(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
}

} // namespace

// One hold on the opened mixer. SDL_mixer counts nested opens of the same format, so a second
// output in the same process shares the device the first one opened.
class Mixer {
public:
    Mixer() = default;

    ~Mixer()
    {
        if (!opening.valid() || !opening.get())
            return;
        std::lock_guard lock(open_close_mutex);
        lib->close_audio();
        lib->quit_subsystem(SDL_INIT_AUDIO);
    }

    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    void begin_opening()
    {
        std::call_once(started, [this] { opening = std::async(std::launch::async, [this] { return open(); }); });
    }

    bool wait_open()
    {
        begin_opening();
        return opening.get();
    }

    // Set before `ready` is; afterwards only read.
    const MixerLibrary* lib = nullptr;
    // True once the device is open and mixing.
    std::atomic<bool> ready{false};
    // True once the opening has failed: plays are dropped from then on.
    std::atomic<bool> failed{false};

private:
    bool open()
    {
        const bool opened = open_device();
        if (!opened) {
            failed = true;
            // The plays asked for while opening will never sound.
            std::lock_guard lock(playback.mutex);
            playback.stop(nullptr, this);
        }
        return opened;
    }

    bool open_device()
    {
        lib = mixer_library();
        if (!lib)
            return false;
        std::lock_guard lock(open_close_mutex);
        silence_backend_messages();
        // The program handles its own signals (Qt does); SDL must not install handlers.
        lib->set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (lib->init_subsystem(SDL_INIT_AUDIO) != 0)
            return false;
        // No format changes allowed: SDL converts for devices that want another rate, so the
        // tones always play at their pitch.
        if (lib->open_audio_device(SAMPLE_RATE, AUDIO_S16SYS, OUTPUT_CHANNELS, BUFFER_FRAMES, nullptr, 0) != 0) {
            lib->quit_subsystem(SDL_INIT_AUDIO);
            return false;
        }
        {
            std::lock_guard mixing(playback.mutex);
            playback.limiter.reset();
        }
        lib->hook_music(mix_plays, nullptr);
        ready = true;
        return true;
    }

    std::once_flag started;
    std::shared_future<bool> opening;
};

} // namespace audio_detail

using audio_detail::Mixer;
using audio_detail::Voice;

AudioOutput::AudioOutput() : mixer(std::make_shared<Mixer>()) {}

AudioOutput::~AudioOutput() = default;

void AudioOutput::begin_opening()
{
    mixer->begin_opening();
}

bool AudioOutput::is_open() const
{
    return mixer->wait_open();
}

bool AudioOutput::has_opened() const
{
    return mixer->ready;
}

int mixer_volume(double level)
{
    if (!(level > 0.0))
        return 0;
    return static_cast<int>(std::lround(std::min(level, 1.0) * MIX_MAX_VOLUME));
}

Sound::Sound(const AudioOutput& output, std::vector<std::int16_t> stereo_frames)
{
    if (stereo_frames.size() < OUTPUT_CHANNELS)
        return;
    auto made = std::make_shared<Voice>();
    made->owner = output.mixer.get();
    made->frames = std::move(stereo_frames);
    mixer = output.mixer;
    voice = std::move(made);
}

Sound::~Sound()
{
    if (!voice)
        return;
    std::lock_guard lock(audio_detail::playback.mutex);
    audio_detail::playback.stop(voice.get(), nullptr);
}

void Sound::play() const
{
    if (!voice)
        return;
    // The first play is what the output opens for; it and the plays that follow sound once the
    // device is open.
    mixer->begin_opening();
    if (mixer->failed)
        return;
    for (auto& slot : audio_detail::playback.slots) {
        Voice* free = nullptr;
        if (slot.voice.compare_exchange_strong(free, voice.get(), std::memory_order_acq_rel)) {
            // The opening may have failed meanwhile, after it dropped the plays it found.
            if (mixer->failed) {
                std::lock_guard lock(audio_detail::playback.mutex);
                audio_detail::playback.stop(nullptr, mixer.get());
            }
            return;
        }
    }
    // Every channel busy: the play is dropped.
}

void Sound::set_volume(double level)
{
    if (voice)
        voice->volume.store(mixer_volume(level), std::memory_order_relaxed);
}

std::size_t Sound::frame_count() const
{
    return voice && mixer->ready ? voice->frames.size() / OUTPUT_CHANNELS : 0;
}

} // namespace qendral
