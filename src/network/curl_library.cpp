// Finding libcurl: opened for the exchanges under way, by the file name the build gives.
#include "network/curl_library.h"

#include "platform/runtime_library.h"

#include <mutex>
#include <optional>

namespace qendral {

namespace {

// The library, its table and the number of holds on it, under `mutex`.
std::mutex mutex;
int holds = 0;
std::optional<RuntimeLibrary> opened;
CurlLibrary table;
bool initialised = false;

bool resolve(const RuntimeLibrary& curl)
{
    return QENDRAL_LIBRARY_FUNCTION(table, curl, global_init, curl_global_init)
           && QENDRAL_LIBRARY_FUNCTION(table, curl, global_cleanup, curl_global_cleanup)
           && QENDRAL_LIBRARY_FUNCTION(table, curl, easy_init, curl_easy_init)
           && QENDRAL_LIBRARY_FUNCTION(table, curl, easy_setopt, curl_easy_setopt)
           && QENDRAL_LIBRARY_FUNCTION(table, curl, easy_perform, curl_easy_perform)
           && QENDRAL_LIBRARY_FUNCTION(table, curl, easy_getinfo, curl_easy_getinfo)
           && QENDRAL_LIBRARY_FUNCTION(table, curl, easy_cleanup, curl_easy_cleanup)
           && QENDRAL_LIBRARY_FUNCTION(table, curl, slist_append, curl_slist_append)
           && QENDRAL_LIBRARY_FUNCTION(table, curl, slist_free_all, curl_slist_free_all);
}

} // namespace

CurlHold::CurlHold()
{
    std::lock_guard lock(mutex);
    if (holds++ == 0) {
        opened.emplace(QENDRAL_CURL_LIBRARY);
        // Before any other libcurl call, and not while another thread makes one: hence the lock.
        initialised = resolve(*opened) && table.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }
    if (initialised)
        library_ = &table;
}

CurlHold::~CurlHold()
{
    std::lock_guard lock(mutex);
    if (--holds > 0)
        return;
    if (initialised)
        table.global_cleanup();
    initialised = false;
    opened->release();
    opened.reset();
}

} // namespace qendral
