// Finding SDL and SDL_mixer: opened on first use on Linux, linked directly elsewhere.
#include "audio/mixer_library.h"

#include "platform/runtime_library.h"

#include <mutex>

namespace qendral {

namespace {

#ifdef _WIN32

bool resolve(MixerLibrary& lib)
{
    lib.set_hint = SDL_SetHint;
    lib.init_subsystem = SDL_InitSubSystem;
    lib.quit_subsystem = SDL_QuitSubSystem;
    lib.open_audio_device = Mix_OpenAudioDevice;
    lib.allocate_channels = Mix_AllocateChannels;
    lib.hook_music = Mix_HookMusic;
    lib.close_audio = Mix_CloseAudio;
    lib.quick_load_raw = Mix_QuickLoad_RAW;
    lib.free_chunk = Mix_FreeChunk;
    lib.play_channel_timed = Mix_PlayChannelTimed;
    lib.volume_chunk = Mix_VolumeChunk;
    return true;
}

#else

bool resolve(MixerLibrary& lib)
{
    const RuntimeLibrary sdl("libSDL2-2.0.so.0");
    const RuntimeLibrary mixer("libSDL2_mixer-2.0.so.0");
    return sdl.find("SDL_SetHint", lib.set_hint) && sdl.find("SDL_InitSubSystem", lib.init_subsystem)
           && sdl.find("SDL_QuitSubSystem", lib.quit_subsystem)
           && mixer.find("Mix_OpenAudioDevice", lib.open_audio_device)
           && mixer.find("Mix_AllocateChannels", lib.allocate_channels)
           && mixer.find("Mix_HookMusic", lib.hook_music) && mixer.find("Mix_CloseAudio", lib.close_audio)
           && mixer.find("Mix_QuickLoad_RAW", lib.quick_load_raw) && mixer.find("Mix_FreeChunk", lib.free_chunk)
           && mixer.find("Mix_PlayChannelTimed", lib.play_channel_timed)
           && mixer.find("Mix_VolumeChunk", lib.volume_chunk);
}

#endif

} // namespace

const MixerLibrary* mixer_library()
{
    static MixerLibrary lib{};
    static bool usable = false;
    static std::once_flag once;
    std::call_once(once, [] { usable = resolve(lib); });
    return usable ? &lib : nullptr;
}

} // namespace qendral
