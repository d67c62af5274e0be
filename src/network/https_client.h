#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qendral {

// One HTTPS exchange as the command link needs it. Certificate and host name verification are
// always on; nothing but https is spoken, also after a redirect.
struct HttpsRequest {
    std::string url;
    std::vector<std::string> headers;     // "Name: value"
    std::optional<std::string> post_body; // POST when set, else GET
    long wait_seconds = 5;                // connecting, and each wait for data; the whole exchange gets twice this
    long max_redirects = 0;               // 0: a redirect is answered to the caller as it is
    std::size_t max_body_bytes = 0;       // the body is kept up to this size (longer fails); 0: discarded
    std::string ca_file;                  // empty: the system's certificate authorities
};

struct HttpsResponse {
    bool arrived = false; // a complete response came back; the rest is meaningful only then
    long status = 0;
    std::string content_type;
    std::string body;
};

HttpsResponse https_exchange(const HttpsRequest& request);

} // namespace qendral
