#include "platform/runtime_library.h"

#include <windows.h>

#include <string>

namespace qendral {

namespace {

HMODULE load(const char* file)
{
    // Library file names are ASCII; widened as they are.
    std::wstring name;
    for (const char* c = file; *c; ++c)
        name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    // The DLL and the DLLs it imports come from the program's folder or the system folder only.
    return LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace

RuntimeLibrary::RuntimeLibrary(const char* file) : handle(load(file)) {}

void RuntimeLibrary::release()
{
    if (handle)
        FreeLibrary(static_cast<HMODULE>(handle));
    handle = nullptr;
}

void* RuntimeLibrary::symbol(const char* name) const
{
    return handle ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)) : nullptr;
}

} // namespace qendral
