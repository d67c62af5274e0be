// Finding libcurl: opened on first use on Linux, linked directly elsewhere.
#include "network/curl_library.h"

#include <mutex>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace qendral {

namespace {

#ifdef _WIN32

bool resolve(CurlLibrary& lib)
{
    lib.global_init = curl_global_init;
    lib.easy_init = curl_easy_init;
    lib.easy_setopt = curl_easy_setopt;
    lib.easy_perform = curl_easy_perform;
    lib.easy_getinfo = curl_easy_getinfo;
    lib.easy_cleanup = curl_easy_cleanup;
    lib.slist_append = curl_slist_append;
    lib.slist_free_all = curl_slist_free_all;
    return true;
}

#else

template <typename Function>
bool find(void* handle, const char* name, Function*& out)
{
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    out = reinterpret_cast<Function*>(dlsym(handle, name));
    return out != nullptr;
}

bool resolve(CurlLibrary& lib)
{
    // The library stays loaded for the rest of the run: libcurl and its TLS library do not
    // expect to be unloaded.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    return find(handle, "curl_global_init", lib.global_init) && find(handle, "curl_easy_init", lib.easy_init)
           && find(handle, "curl_easy_setopt", lib.easy_setopt)
           && find(handle, "curl_easy_perform", lib.easy_perform)
           && find(handle, "curl_easy_getinfo", lib.easy_getinfo)
           && find(handle, "curl_easy_cleanup", lib.easy_cleanup)
           && find(handle, "curl_slist_append", lib.slist_append)
           && find(handle, "curl_slist_free_all", lib.slist_free_all);
}

#endif

} // namespace

const CurlLibrary* curl_library()
{
    static CurlLibrary lib {};
    static bool usable = false;
    static std::once_flag once;
    std::call_once(once, [] {
        usable = resolve(lib) && lib.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return usable ? &lib : nullptr;
}

} // namespace qendral
