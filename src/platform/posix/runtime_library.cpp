#include "platform/runtime_library.h"

#include <dlfcn.h>

#include <mutex>

namespace qendral {

namespace {

// The loader already runs one dlopen or dlclose at a time, under a lock of its own that
// ThreadSanitizer cannot see: opening the sound libraries on their thread while an exchange
// unloads libcurl on the GUI thread reads to it as a race inside the loader. Taking this lock
// around both as well shows it the order the loader keeps anyway.
std::mutex loader_mutex;

void* open(const char* file)
{
    std::lock_guard lock(loader_mutex);
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

} // namespace

RuntimeLibrary::RuntimeLibrary(const char* file) : handle(open(file)) {}

void RuntimeLibrary::release()
{
    if (!handle)
        return;
    std::lock_guard lock(loader_mutex);
    dlclose(handle);
    handle = nullptr;
}

void* RuntimeLibrary::symbol(const char* name) const
{
    return handle ? dlsym(handle, name) : nullptr;
}

} // namespace qendral
