#pragma once

#ifndef _WIN32

#include <dlfcn.h>

namespace qendral {

// A shared library opened while the program runs, for libraries that are costly to load and not
// needed from the start. It stays loaded for the rest of the run: the libraries opened this way
// (libcurl and its TLS library, the sound servers' clients) do not expect to be unloaded.
class RuntimeLibrary {
public:
    explicit RuntimeLibrary(const char* file) : handle(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}

    bool loaded() const { return handle != nullptr; }

    // Points `out` at the library's function `name`; false when it is missing.
    template <typename Function>
    bool find(const char* name, Function*& out) const
    {
        // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
        out = handle ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
        return out != nullptr;
    }

private:
    void* handle;
};

} // namespace qendral

#endif
