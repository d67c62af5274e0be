#include "support/https_test_server.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qendral::testing {

namespace {

// Routes as JSON for the server's command line; strings carry bytes 0..255.
std::string quoted(const std::string& s)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out + "\"";
}

std::string routes_json(const std::map<std::string, Route>& routes)
{
    std::string out = "{";
    for (const auto& [path, route] : routes) {
        if (out.size() > 1)
            out += ", ";
        out += quoted(path) + ": {\"status\": " + std::to_string(route.status) + ", \"body\": " + quoted(route.body)
               + ", \"body_repeat\": " + std::to_string(route.body_repeat)
               + ", \"behaviour\": " + quoted(route.behaviour) + ", \"headers\": {";
        bool first = true;
        for (const auto& [name, value] : route.headers) {
            out += (first ? "" : ", ") + quoted(name) + ": " + quoted(value);
            first = false;
        }
        out += "}}";
    }
    return out + "}";
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [n, v] : headers)
        if (lower(n) == lower(name))
            return v;
    return {};
}

namespace {

const char* certificate_name(ServerCertificate certificate)
{
    switch (certificate) {
    case ServerCertificate::trusted: return "trusted";
    case ServerCertificate::untrusted: return "untrusted";
    case ServerCertificate::wrong_host: return "wrong-host";
    case ServerCertificate::expired: return "expired";
    case ServerCertificate::stall: return "stall";
    }
    return "trusted";
}

} // namespace

HttpsTestServer::HttpsTestServer(const std::map<std::string, Route>& routes, ServerCertificate certificate)
    : process_({QENDRAL_TEST_PYTHON, QENDRAL_TEST_SOURCE_DIR "/tests/support/https_test_server.py",
                folder_.path().string(), routes_json(routes), certificate_name(certificate)})
{
    const auto line = process_.read_line(std::chrono::seconds(20));
    if (!line || !line->starts_with("PORT "))
        throw std::runtime_error("the test HTTPS server did not start");
    port_ = std::stoi(line->substr(5));
}

LinkSettings HttpsTestServer::settings(const std::string& key) const
{
    LinkSettings s;
    s.server_origin = origin();
    s.uplink_key = key;
    s.ca_file = ca_file();
    return s;
}

std::vector<RecordedRequest> HttpsTestServer::requests() const
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "requests"))
        if (entry.path().extension().empty())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::vector<RecordedRequest> out;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto end_of_head = raw.find("\n\n");
        RecordedRequest r;
        std::istringstream head(raw.substr(0, end_of_head));
        std::getline(head, r.request_line);
        std::string line;
        while (std::getline(head, line)) {
            const auto colon = line.find(": ");
            if (colon != std::string::npos)
                r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
        if (end_of_head != std::string::npos)
            r.body = raw.substr(end_of_head + 2);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace qendral::testing
