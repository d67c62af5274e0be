#include "audio/audio_output.h"

#include "audio/backend_messages.h"
#include "audio/tone.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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

// A sound's samples, its chunk over them and the volume it should play at.
struct Voice {
    std::vector<std::int16_t> frames;
    Mix_Chunk* chunk = nullptr;
    // Written by set_volume on any thread, applied by the mixer thread.
    std::atomic<int> volume{MIX_MAX_VOLUME};
};

namespace {

// The voices whose volumes the mixer thread applies. SDL_mixer reads a chunk's volume on its
// own thread while mixing and Mix_VolumeChunk writes it without taking the device lock, so the
// volume is written only from inside the mixing callback: the music hook runs there, under the
// device lock, just before the channels are mixed. The mutex guards the list, which changes
// when a sound is made or destroyed; a play never takes it.
std::mutex voices_mutex;
std::vector<Voice*> voices;

void SDLCALL apply_volumes(void*, Uint8*, int)
{
    std::lock_guard lock(voices_mutex);
    for (Voice* voice : voices)
        Mix_VolumeChunk(voice->chunk, voice->volume.load(std::memory_order_relaxed));
}

} // namespace

// One hold on the opened mixer. SDL_mixer counts nested opens of the same format, so a second
// output in the same process shares the device the first one opened.
class Mixer {
public:
    static std::shared_ptr<Mixer> open()
    {
        std::lock_guard lock(open_close_mutex);
        silence_backend_messages();
        // The program handles its own signals (Qt does); SDL must not install handlers.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return nullptr;
        // No format changes allowed: SDL converts for devices that want another rate, so the
        // tones always play at their pitch.
        if (Mix_OpenAudioDevice(SAMPLE_RATE, AUDIO_S16SYS, OUTPUT_CHANNELS, BUFFER_FRAMES, nullptr, 0) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        if (Mix_AllocateChannels(-1) < MIXING_CHANNELS)
            Mix_AllocateChannels(MIXING_CHANNELS);
        Mix_HookMusic(apply_volumes, nullptr);
        return std::shared_ptr<Mixer>(new Mixer);
    }

    ~Mixer()
    {
        std::lock_guard lock(open_close_mutex);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    Mixer() = default;
};

} // namespace audio_detail

using audio_detail::Mixer;
using audio_detail::Voice;

AudioOutput::AudioOutput() : mixer(Mixer::open()) {}

AudioOutput::~AudioOutput() = default;

int mixer_volume(double level)
{
    if (!(level > 0.0))
        return 0;
    return static_cast<int>(std::lround(std::min(level, 1.0) * MIX_MAX_VOLUME));
}

Sound::Sound(const AudioOutput& output, std::vector<std::int16_t> stereo_frames)
{
    if (!output.mixer || stereo_frames.size() < OUTPUT_CHANNELS)
        return;
    auto made = std::make_shared<Voice>();
    made->frames = std::move(stereo_frames);
    // The chunk points into the voice's own samples, which it never frees: they live exactly as
    // long as the chunk.
    made->chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(made->frames.data()),
                                    static_cast<Uint32>(made->frames.size() * sizeof(std::int16_t)));
    if (!made->chunk)
        return;
    {
        std::lock_guard lock(audio_detail::voices_mutex);
        audio_detail::voices.push_back(made.get());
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
    Mix_FreeChunk(voice->chunk);
}

void Sound::play() const
{
    if (voice)
        Mix_PlayChannel(-1, voice->chunk, 0);
}

void Sound::set_volume(double level)
{
    if (voice)
        voice->volume.store(mixer_volume(level), std::memory_order_relaxed);
}

std::size_t Sound::frame_count() const
{
    return voice ? voice->frames.size() / OUTPUT_CHANNELS : 0;
}

} // namespace qendral
