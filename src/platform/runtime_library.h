#pragma once

// Libraries whose functions the program reaches through a table, opened while the program runs,
// the first time they are needed, since they are costly to load and not needed from the start.
// The file is opened with the platform's loader (dlopen on Linux, LoadLibraryExW on Windows);
// the backend is picked by CMake, so callers name the file and never the platform.

namespace qendral {

// A shared library opened while the program runs. It stays loaded for the rest of the run
// unless released: SDL and the sound servers' clients do not expect to be unloaded, libcurl
// does (after curl_global_cleanup).
class RuntimeLibrary {
public:
    // `file` is the library's file name, such as "libcurl.so.4" or "libcurl.dll". On Windows it
    // is looked for beside the executable and in the system folder only, never in the working
    // directory or PATH, so a DLL planted there is not loaded in its place.
    explicit RuntimeLibrary(const char* file);

    bool loaded() const { return handle != nullptr; }

    // Unloads the library, with the libraries it brought that nothing else holds and that allow
    // it; the functions found in it must not be called afterwards.
    void release();

    // Points `out` at the library's function `name`; false when it is missing.
    template <typename Function>
    bool find(const char* name, Function*& out) const
    {
        // Both loaders hand out function addresses as data pointers; the platforms guarantee
        // that they convert back.
        out = reinterpret_cast<Function*>(symbol(name));
        return out != nullptr;
    }

private:
    // The address of `name` in the library, null when it or the library is missing.
    void* symbol(const char* name) const;

    void* handle;
};

// Points the table's `field` at `function` of the RuntimeLibrary `library`; false when it is
// missing.
#define QENDRAL_LIBRARY_FUNCTION(table, library, field, function) (library).find(#function, (table).field)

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
