// The version beacon and the score upload.
#include "network/score_server.h"

#include "network/https_client.h"
#include "network/score_body.h"
#include "network/score_contract.h"
#include "network/utf8.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace qendral {

namespace {

std::string lower_ascii(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

// The charset parameter of a Content-Type value, lower-cased; empty when there is none.
std::string declared_charset(const std::string& content_type)
{
    const std::string lowered = lower_ascii(content_type);
    const auto at = lowered.find("charset=");
    if (at == std::string::npos)
        return {};
    std::string value = lowered.substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = trimmed(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

bool is_valid_utf8(std::string_view s)
{
    for (std::size_t pos = 0; pos < s.size();)
        if (!next_utf8_code_point(s, pos))
            return false;
    return true;
}

std::string latin1_to_utf8(std::string_view s)
{
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The body as UTF-8 text by the charset the response declares; without one, UTF-8 when it is
// valid UTF-8, else Latin-1 (any ASCII-compatible reading serves for a version text).
std::optional<std::string> decoded_text(const std::string& body, const std::string& content_type)
{
    const std::string charset = declared_charset(content_type);
    if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii") {
        if (!is_valid_utf8(body))
            return std::nullopt;
        if ((charset == "us-ascii" || charset == "ascii")
            && std::any_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return std::nullopt;
        return body;
    }
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1")
        return latin1_to_utf8(body);
    if (!charset.empty())
        return std::nullopt; // a charset this program cannot read
    return is_valid_utf8(body) ? body : latin1_to_utf8(body);
}

// One line of at most BEACON_MAX_VERSION_CHARACTERS characters (code points); the empty text
// is one too.
bool is_version_line(std::string_view text)
{
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < text.size(); ++characters) {
        const char c = text[pos];
        if (c == '\n' || c == '\r' || c == '\f' || c == '\v')
            return false;
        if (characters == BEACON_MAX_VERSION_CHARACTERS)
            return false;
        next_utf8_code_point(text, pos); // valid UTF-8 by now
    }
    return true;
}

} // namespace

VersionStatus check_for_updates(const LinkSettings& settings)
{
    const VersionStatus current;
    if (settings.server_origin.empty())
        return current;

    HttpsRequest request;
    request.url = settings.beacon_url();
    request.wait_seconds = BEACON_WAIT_SECONDS;
    request.max_redirects = BEACON_MAX_REDIRECTS;
    request.max_body_bytes = BEACON_MAX_BODY_BYTES;
    request.ca_file = settings.ca_file;

    const HttpsResponse response = https_exchange(request);
    if (!response.arrived || response.status != 200)
        return current;
    const std::optional<std::string> text = decoded_text(response.body, response.content_type);
    if (!text)
        return current;
    VersionStatus status;
    status.latest = trimmed(*text);
    if (!is_version_line(status.latest))
        return current; // a page or some other text, not a version
    status.is_current = status.latest == CURRENT_VERSION;
    return status;
}

bool uplink_desktop_score(const LinkSettings& settings, LoadSampler& load_sampler, const std::string& operative_id,
                          Number wpm, Number accuracy, const std::string& start_time, const std::string& end_time)
{
    // Without both settings there is nobody to send to, or nothing to send the key with.
    if (settings.server_origin.empty() || settings.uplink_key.empty())
        return false;

    const ScoreRecord record{operative_id, wpm, accuracy, load_sampler.sample(), start_time, end_time};

    HttpsRequest request;
    request.url = settings.api_url();
    request.headers = {std::string("Content-Type: ") + score_contract::MEDIA_TYPE,
                       std::string(score_contract::KEY_HEADER) + ": " + settings.uplink_key,
                       // No "Expect: 100-continue" round trip for a body this small.
                       "Expect:"};
    request.post_body = score_body(record);
    request.wait_seconds = UPLOAD_WAIT_SECONDS;
    // No redirect is followed: the key goes to the configured address and nowhere else.
    request.max_redirects = 0;
    request.ca_file = settings.ca_file;

    const HttpsResponse response = https_exchange(request);
    return response.arrived && response.status == 200;
}

} // namespace qendral
