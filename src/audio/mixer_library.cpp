// Finding SDL and SDL_mixer: opened on first use, by the file names the build gives.
#include "audio/mixer_library.h"

#include "platform/runtime_library.h"

namespace qendral {

namespace {

bool resolve(MixerLibrary& lib)
{
    const RuntimeLibrary sdl(QENDRAL_SDL_LIBRARY);
    const RuntimeLibrary mixer(QENDRAL_MIXER_LIBRARY);
    return QENDRAL_LIBRARY_FUNCTION(lib, sdl, set_hint, SDL_SetHint)
           && QENDRAL_LIBRARY_FUNCTION(lib, sdl, init_subsystem, SDL_InitSubSystem)
           && QENDRAL_LIBRARY_FUNCTION(lib, sdl, quit_subsystem, SDL_QuitSubSystem)
           && QENDRAL_LIBRARY_FUNCTION(lib, mixer, open_audio_device, Mix_OpenAudioDevice)
           && QENDRAL_LIBRARY_FUNCTION(lib, mixer, hook_music, Mix_HookMusic)
           && QENDRAL_LIBRARY_FUNCTION(lib, mixer, close_audio, Mix_CloseAudio);
}

} // namespace

const MixerLibrary* mixer_library()
{
    return resolved_once(resolve);
}

} // namespace qendral
