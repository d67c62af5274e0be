// Finding libcurl: opened on first use, by the file name the build gives.
#include "network/curl_library.h"

#include "platform/runtime_library.h"

namespace qendral {

namespace {

bool resolve(CurlLibrary& lib)
{
    const RuntimeLibrary curl(QENDRAL_CURL_LIBRARY);
    return QENDRAL_LIBRARY_FUNCTION(lib, curl, global_init, curl_global_init)
           && QENDRAL_LIBRARY_FUNCTION(lib, curl, easy_init, curl_easy_init)
           && QENDRAL_LIBRARY_FUNCTION(lib, curl, easy_setopt, curl_easy_setopt)
           && QENDRAL_LIBRARY_FUNCTION(lib, curl, easy_perform, curl_easy_perform)
           && QENDRAL_LIBRARY_FUNCTION(lib, curl, easy_getinfo, curl_easy_getinfo)
           && QENDRAL_LIBRARY_FUNCTION(lib, curl, easy_cleanup, curl_easy_cleanup)
           && QENDRAL_LIBRARY_FUNCTION(lib, curl, slist_append, curl_slist_append)
           && QENDRAL_LIBRARY_FUNCTION(lib, curl, slist_free_all, curl_slist_free_all)
           // Once per process, before any other libcurl call.
           && lib.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

} // namespace

const CurlLibrary* curl_library()
{
    return resolved_once(resolve);
}

} // namespace qendral
