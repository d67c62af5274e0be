#pragma once

#include <curl/curl.h>

namespace qendral {

// The few libcurl functions the HTTPS client calls. libcurl is opened the first time an exchange
// is made, so a program that never talks to a score server never loads it (nor the libraries it
// brings along: thirty-odd on Linux).
struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* curl);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* curl);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

// The table, resolved and curl_global_init called on the first call; safe from any thread. Null
// when libcurl or one of the functions is missing, and then on every later call too.
const CurlLibrary* curl_library();

} // namespace qendral
