#pragma once

// Libraries whose functions the program reaches through a table: on Linux opened while the
// program runs, the first time they are needed, since they are costly to load and not needed
// from the start; elsewhere linked as usual, the table pointing straight at their functions.

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace qendral {

#ifndef _WIN32

// A shared library opened while the program runs. It stays loaded for the rest of the run: the
// libraries opened this way (libcurl and its TLS library, the sound servers' clients) do not
// expect to be unloaded.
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

// Points the table's `field` at `function` of the RuntimeLibrary `library`; false when it is
// missing.
#define QENDRAL_LIBRARY_FUNCTION(table, library, field, function) (library).find(#function, (table).field)

#else

// The function is linked: the table points straight at it (`library` is not used).
#define QENDRAL_LIBRARY_FUNCTION(table, library, field, function) ((table).field = &::function, true)

#endif

// The table of one library, filled by `resolve` on the first call, from whichever thread makes
// it; the other threads wait for it. Null when `resolve` failed, then and on every later call.
template <typename Table>
const Table* resolved_once(bool (*resolve)(Table&))
{
    static Table table{};
    static const bool usable = resolve(table);
    return usable ? &table : nullptr;
}

} // namespace qendral
