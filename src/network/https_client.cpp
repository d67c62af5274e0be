// HTTPS through libcurl.
#include "network/https_client.h"

#include "network/curl_library.h"

#include <memory>

namespace qendral {

namespace {

struct BodySink {
    std::size_t limit = 0;
    std::string body;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (sink->limit == 0)
        return n;
    if (sink->body.size() + n > sink->limit)
        return 0; // libcurl ends the transfer with a write error
    sink->body.append(data, n);
    return n;
}

struct EasyDeleter {
    const CurlLibrary* lib;
    void operator()(CURL* curl) const { lib->easy_cleanup(curl); }
};

struct HeaderListDeleter {
    const CurlLibrary* lib;
    void operator()(curl_slist* list) const { lib->slist_free_all(list); }
};

} // namespace

HttpsResponse https_exchange(const HttpsRequest& request)
{
    HttpsResponse response;
    // Without libcurl no exchange can be made, which the caller sees as any network failure.
    // Held until the exchange's last call, after which it may be unloaded.
    const CurlHold hold;
    const CurlLibrary* lib = hold.library();
    if (!lib)
        return response;

    std::unique_ptr<CURL, EasyDeleter> curl(lib->easy_init(), EasyDeleter{lib});
    if (!curl)
        return response;
    CURL* h = curl.get();
    const auto setopt = lib->easy_setopt;

    std::unique_ptr<curl_slist, HeaderListDeleter> headers(nullptr, HeaderListDeleter{lib});
    for (const std::string& header : request.headers) {
        curl_slist* grown = lib->slist_append(headers.get(), header.c_str());
        if (!grown)
            return response;
        headers.release();
        headers.reset(grown);
    }

    BodySink sink;
    sink.limit = request.max_body_bytes;

    bool ok = setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!request.ca_file.empty()) {
        // Only the named bundle, as OpenSSL's SSL_CERT_FILE means it; not the system folder too.
        ok = ok && setopt(h, CURLOPT_CAINFO, request.ca_file.c_str()) == CURLE_OK;
        // A TLS library without CA folders (Schannel on Windows) refuses the option: there is no
        // folder to leave out then.
        const CURLcode no_path = setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        ok = ok && (no_path == CURLE_OK || no_path == CURLE_NOT_BUILT_IN);
    }
    ok = ok && setopt(h, CURLOPT_CONNECTTIMEOUT, request.wait_seconds) == CURLE_OK;
    // Less than one byte per second for wait_seconds counts as a stalled wait.
    ok = ok && setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_LOW_SPEED_TIME, request.wait_seconds) == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_TIMEOUT, 2 * request.wait_seconds) == CURLE_OK;
    if (request.max_redirects > 0) {
        ok = ok && setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
        ok = ok && setopt(h, CURLOPT_MAXREDIRS, request.max_redirects) == CURLE_OK;
    }
    if (request.max_body_bytes > 0)
        ok = ok && setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes)) == CURLE_OK;
    if (request.post_body) {
        ok = ok
             && setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size())) == CURLE_OK;
        ok = ok && setopt(h, CURLOPT_POSTFIELDS, request.post_body->data()) == CURLE_OK;
    }
    ok = ok && setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK;
    ok = ok && setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (!ok || lib->easy_perform(h) != CURLE_OK)
        return response;

    long status = 0;
    if (lib->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
        return response;
    const char* content_type = nullptr;
    if (lib->easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
        response.content_type = content_type;
    response.arrived = true;
    response.status = status;
    response.body = std::move(sink.body);
    return response;
}

} // namespace qendral
