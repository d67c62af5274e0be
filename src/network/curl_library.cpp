// Finding libcurl: opened on first use on Linux, linked directly elsewhere.
#include "network/curl_library.h"

#include "platform/runtime_library.h"

#include <mutex>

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

bool resolve(CurlLibrary& lib)
{
    const RuntimeLibrary curl("libcurl.so.4");
    return curl.find("curl_global_init", lib.global_init) && curl.find("curl_easy_init", lib.easy_init)
           && curl.find("curl_easy_setopt", lib.easy_setopt) && curl.find("curl_easy_perform", lib.easy_perform)
           && curl.find("curl_easy_getinfo", lib.easy_getinfo) && curl.find("curl_easy_cleanup", lib.easy_cleanup)
           && curl.find("curl_slist_append", lib.slist_append)
           && curl.find("curl_slist_free_all", lib.slist_free_all);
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
