#pragma once

#include "network/uplink_settings.h"
#include "support/child_process.h"

#include <map>
#include <string>
#include <vector>

namespace qendral::testing {

// A well-formed uplink key.
inline constexpr char test_uplink_key[] = "TEST_KEY_012345678";

// The path the score server takes uploads on, as the program must send it.
inline constexpr char score_path[] = "/wp-json/qendral/v1/submit-score";

// How the test server answers one path (see https_test_server.py).
struct Route {
    int status = 200;
    std::string body; // bytes 0..255
    int body_repeat = 1;
    std::map<std::string, std::string> headers; // "{port}" in a value: the server's port
    std::string behaviour = "answer";           // or "hang", "slow", "trickle", "cut"
};

// What the server shows when a client connects.
enum class ServerCertificate {
    trusted,    // signed by the CA that ca_file() holds
    untrusted,  // signed by a CA nobody trusts
    wrong_host, // signed by the CA, for another host name
    expired,    // signed by the CA, no longer valid
    stall,      // nothing: connections are let in, the handshake never answered
};

// One request as the server read it.
struct RecordedRequest {
    std::string request_line;                                 // "POST /path HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // in the order received
    std::string body;

    // The value of the named header (any case); empty when absent.
    std::string header(const std::string& name) const;
};

// A real HTTPS server on 127.0.0.1 with a certificate from a test CA made for it.
class HttpsTestServer {
public:
    explicit HttpsTestServer(const std::map<std::string, Route>& routes,
                             ServerCertificate certificate = ServerCertificate::trusted);

    int port() const { return port_; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string ca_file() const { return (folder_.path() / "ca.pem").string(); }

    // Settings aimed at this server, trusting its CA.
    LinkSettings settings(const std::string& key = test_uplink_key) const;

    std::vector<RecordedRequest> requests() const;

private:
    TemporaryFolder folder_;
    ChildProcess process_;
    int port_ = 0;
};

} // namespace qendral::testing
