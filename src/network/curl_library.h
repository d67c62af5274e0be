#pragma once

#include <curl/curl.h>

namespace qendral {

// The few libcurl functions the HTTPS client calls.
struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    void (*global_cleanup)();
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* curl);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* curl);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

// libcurl for as long as an exchange needs it. The first hold opens the library, resolves the
// table and calls curl_global_init; once the last hold is gone, curl_global_cleanup runs and the
// library is unloaded. A program that never talks to a score server never loads it, and one that
// does (at start-up, then at an upload minutes later) holds it only meanwhile: on Linux libcurl
// brings thirty-odd libraries, about 10 MB resident once a TLS exchange has run, of which
// unloading gives back about 4 MB (OpenSSL's libcrypto and libssl, and p11-kit, are built never
// to be unloaded and keep theirs). Holds may be taken on any thread.
class CurlHold {
public:
    CurlHold();
    ~CurlHold();
    CurlHold(const CurlHold&) = delete;
    CurlHold& operator=(const CurlHold&) = delete;

    // Null when libcurl or one of the functions is missing, or curl_global_init failed.
    const CurlLibrary* library() const { return library_; }

private:
    const CurlLibrary* library_ = nullptr;
};

} // namespace qendral
