#include "audio/backend_messages.h"

#include <dlfcn.h>

#include <mutex>

namespace qendral {

namespace {

// ALSA prints every failure to stderr ("ALSA lib pcm.c: Unknown PCM default" and the like on a
// machine without a sound card) unless it is given a handler of its own. SDL loads the same
// library by the same name, so a handler set here holds for SDL's ALSA backend too.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void silence_backend_messages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded for the life of the process, so the handler stays in place. Without ALSA
        // there is nothing to silence.
        void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa)
            return;
        if (auto set = reinterpret_cast<SetAlsaErrorHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
            set(ignore_alsa_message);
    });
}

} // namespace qendral
