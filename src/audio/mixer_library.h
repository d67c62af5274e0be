#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

namespace qendral {

// The SDL and SDL_mixer functions the sound output calls: SDL_mixer opens the device and runs the
// program's own mixing in its hook. The two libraries (and, on Linux, the sixty-odd decoder and
// sound-server libraries they bring along) are opened the first time they are asked for, on the
// thread that opens the output, so loading them holds up neither the window nor the caller.
struct MixerLibrary {
    decltype(&::SDL_SetHint) set_hint;
    decltype(&::SDL_InitSubSystem) init_subsystem;
    decltype(&::SDL_QuitSubSystem) quit_subsystem;
    decltype(&::Mix_OpenAudioDevice) open_audio_device;
    decltype(&::Mix_HookMusic) hook_music;
    decltype(&::Mix_CloseAudio) close_audio;
};

// The table, resolved on the first call; safe from any thread. Null when a library or one of the
// functions is missing, and then on every later call too.
const MixerLibrary* mixer_library();

} // namespace qendral
