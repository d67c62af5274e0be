#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

namespace qendral {

// The SDL and SDL_mixer functions the sound output calls. The two libraries (and, on Linux, the
// sixty-odd decoder and sound-server libraries they bring along) are opened the first time they
// are asked for, on the thread that opens the output, so loading them does not hold up the
// window.
struct MixerLibrary {
    decltype(&::SDL_SetHint) set_hint;
    decltype(&::SDL_InitSubSystem) init_subsystem;
    decltype(&::SDL_QuitSubSystem) quit_subsystem;
    decltype(&::Mix_OpenAudioDevice) open_audio_device;
    decltype(&::Mix_AllocateChannels) allocate_channels;
    decltype(&::Mix_HookMusic) hook_music;
    decltype(&::Mix_CloseAudio) close_audio;
    decltype(&::Mix_QuickLoad_RAW) quick_load_raw;
    decltype(&::Mix_FreeChunk) free_chunk;
    decltype(&::Mix_PlayChannelTimed) play_channel_timed;
    decltype(&::Mix_VolumeChunk) volume_chunk;
};

// The table, resolved on the first call; safe from any thread. Null when a library or one of the
// functions is missing, and then on every later call too.
const MixerLibrary* mixer_library();

} // namespace qendral
