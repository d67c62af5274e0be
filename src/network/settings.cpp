// The deployment settings and the checks that keep a malformed origin or key out of any request.
#include "network/command_link.h"

#include <cstdlib>

namespace qendral {

namespace {

bool is_host_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_ipv6_char(char c)
{
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

bool is_usable_port(std::string_view port)
{
    if (port.empty() || port.size() > 5)
        return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

} // namespace

bool is_usable_origin(std::string_view origin)
{
    constexpr std::string_view scheme = "https://";
    if (!origin.starts_with(scheme))
        return false;
    std::string_view rest = origin.substr(scheme.size());

    std::string_view host;
    if (rest.starts_with('[')) {
        // An IPv6 literal: "[" address "]".
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        for (char c : rest.substr(1, close - 1))
            if (!is_ipv6_char(c))
                return false;
        host = rest.substr(0, close + 1);
    } else {
        std::size_t n = 0;
        while (n < rest.size() && is_host_char(rest[n]))
            ++n;
        host = rest.substr(0, n);
        if (host.empty() || host.front() == '.' || host.front() == '-')
            return false;
    }
    rest.remove_prefix(host.size());
    if (rest.empty())
        return true;
    // Whatever follows the host may only be a port: no path, query, user info or white space.
    return rest.front() == ':' && is_usable_port(rest.substr(1));
}

bool is_usable_key(std::string_view key)
{
    if (key.size() != 18)
        return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

LinkSettings make_link_settings(const char* origin, const char* key, const char* ca_file)
{
    LinkSettings settings;
    if (origin && is_usable_origin(origin))
        settings.server_origin = origin;
    if (key && is_usable_key(key))
        settings.uplink_key = key;
    if (ca_file)
        settings.ca_file = ca_file;
    return settings;
}

LinkSettings link_settings_from_environment()
{
    return make_link_settings(std::getenv("QENDRAL_SERVER_ORIGIN"), std::getenv("QENDRAL_UPLINK_KEY"),
                              std::getenv("SSL_CERT_FILE"));
}

std::string LinkSettings::beacon_url() const
{
    return server_origin.empty() ? std::string() : server_origin + "/version.txt";
}

std::string LinkSettings::api_url() const
{
    return server_origin.empty() ? std::string() : server_origin + "/wp-json/qendral/v1/submit-score";
}

// Defined in this order in one file, so each is built from the one before it.
const LinkSettings DEPLOYMENT_SETTINGS = link_settings_from_environment();
const std::string& SERVER_ORIGIN = DEPLOYMENT_SETTINGS.server_origin;
const std::string& UPLINK_KEY = DEPLOYMENT_SETTINGS.uplink_key;
const std::string BEACON_URL = DEPLOYMENT_SETTINGS.beacon_url();
const std::string API_URL = DEPLOYMENT_SETTINGS.api_url();

} // namespace qendral
