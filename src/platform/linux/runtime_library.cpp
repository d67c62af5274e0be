#include "platform/runtime_library.h"

#include <dlfcn.h>

namespace qendral {

RuntimeLibrary::RuntimeLibrary(const char* file) : handle(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}

void RuntimeLibrary::release()
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

void* RuntimeLibrary::symbol(const char* name) const
{
    return handle ? dlsym(handle, name) : nullptr;
}

} // namespace qendral
