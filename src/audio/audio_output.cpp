#include "audio/audio_output.h"

#include "audio/backend_messages.h"
#include "audio/mixer_library.h"
#include "audio/tone.h"

#include <algorithm>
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
constexpr int MIXING_CHANNELS = 16;

// Opening and closing the mixer are not safe to run from two threads at once.
std::mutex open_close_mutex;

} // namespace

namespace audio_detail {

class Mixer;

// A sound's samples, its chunk over them once the device is open, and the volume it should play
// at.
struct Voice {
    const Mixer* owner = nullptr;
    std::vector<std::int16_t> frames;
    // Set once, under voices_mutex, when the owner's device is open; read by plays on any thread.
    std::atomic<Mix_Chunk*> chunk{nullptr};
    // Written by set_volume on any thread, applied by the mixer thread.
    std::atomic<int> volume{MIX_MAX_VOLUME};
};

namespace {

// Every voice alive. SDL_mixer reads a chunk's volume on its own thread while mixing and
// Mix_VolumeChunk writes it without taking the device lock, so the volume is written only from
// inside the mixing callback: the music hook runs there, under the device lock, just before the
// channels are mixed. The mutex guards the list, which changes when a sound is made or
// destroyed, and the voices' chunks while they are made; a play never takes it.
std::mutex voices_mutex;
std::vector<Voice*> voices;

// The functions the hook calls: set by an opening before it installs the hook.
const MixerLibrary* hook_library = nullptr;

void SDLCALL apply_volumes(void*, Uint8*, int)
{
    std::lock_guard lock(voices_mutex);
    for (Voice* voice : voices)
        if (Mix_Chunk* chunk = voice->chunk.load(std::memory_order_relaxed))
            hook_library->volume_chunk(chunk, voice->volume.load(std::memory_order_relaxed));
}

// The chunk points into the voice's own samples, which it never frees: they live exactly as
// long as the chunk. Called with voices_mutex held.
void make_chunk(const MixerLibrary& lib, Voice& voice)
{
    voice.chunk.store(lib.quick_load_raw(reinterpret_cast<Uint8*>(voice.frames.data()),
                                         static_cast<Uint32>(voice.frames.size() * sizeof(std::int16_t))),
                      std::memory_order_release);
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
    // True once the device is open and the chunks of the voices made so far exist. Written
    // under voices_mutex.
    std::atomic<bool> ready{false};

private:
    bool open()
    {
        lib = mixer_library();
        if (!lib)
            return false;
        {
            std::lock_guard lock(open_close_mutex);
            silence_backend_messages();
            // The program handles its own signals (Qt does); SDL must not install handlers.
            lib->set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            if (lib->init_subsystem(SDL_INIT_AUDIO) != 0)
                return false;
            // No format changes allowed: SDL converts for devices that want another rate, so
            // the tones always play at their pitch.
            if (lib->open_audio_device(SAMPLE_RATE, AUDIO_S16SYS, OUTPUT_CHANNELS, BUFFER_FRAMES, nullptr, 0) != 0) {
                lib->quit_subsystem(SDL_INIT_AUDIO);
                return false;
            }
            if (lib->allocate_channels(-1) < MIXING_CHANNELS)
                lib->allocate_channels(MIXING_CHANNELS);
            hook_library = lib;
            lib->hook_music(apply_volumes, nullptr);
        }
        // The sounds made while the device was opening get their chunks now.
        std::lock_guard lock(voices_mutex);
        for (Voice* voice : voices)
            if (voice->owner == this)
                make_chunk(*lib, *voice);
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
    {
        std::lock_guard lock(audio_detail::voices_mutex);
        audio_detail::voices.push_back(made.get());
        if (output.mixer->ready)
            audio_detail::make_chunk(*output.mixer->lib, *made);
    }
    mixer = output.mixer;
    voice = std::move(made);
}

Sound::~Sound()
{
    if (!voice)
        return;
    {
        std::lock_guard lock(audio_detail::voices_mutex);
        std::erase(audio_detail::voices, voice.get());
    }
    // Halts any channel still playing the chunk before it lets go of it.
    if (Mix_Chunk* chunk = voice->chunk.load(std::memory_order_acquire))
        mixer->lib->free_chunk(chunk);
}

void Sound::play() const
{
    if (!voice)
        return;
    if (Mix_Chunk* chunk = voice->chunk.load(std::memory_order_acquire))
        mixer->lib->play_channel_timed(-1, chunk, 0, -1);
}

void Sound::set_volume(double level)
{
    if (voice)
        voice->volume.store(mixer_volume(level), std::memory_order_relaxed);
}

std::size_t Sound::frame_count() const
{
    return voice && voice->chunk.load(std::memory_order_acquire) ? voice->frames.size() / OUTPUT_CHANNELS : 0;
}

} // namespace qendral
