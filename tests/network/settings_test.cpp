// The two deployment settings come from outside the program: only well-formed values are used.
#include "network/command_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace qendral;

TEST(Settings, OriginMustBeExactlyHttpsHostAndOptionalPort)
{
    const char* usable[] = {
        "https://scores.example.org",
        "https://scores.example.org:8443",
        "https://localhost:1",
        "https://127.0.0.1:65535",
        "https://[::1]:8443",
        "https://a-b.c",
    };
    for (const char* origin : usable)
        EXPECT_TRUE(is_usable_origin(origin)) << origin;

    const std::string unusable[] = {
        "",
        "http://scores.example.org",         // not HTTPS
        "HTTPS://scores.example.org",
        "scores.example.org",
        "https://",
        "https://scores.example.org/",       // a path, even an empty one
        "https://scores.example.org/wp",
        "https://scores.example.org?x=1",
        "https://scores.example.org#top",
        "https://user:pw@scores.example.org",
        "https://user@scores.example.org",
        "https://scores.example.org:",
        "https://scores.example.org:0",
        "https://scores.example.org:65536",
        "https://scores.example.org:84x3",
        "https://scores.example.org:+443",
        " https://scores.example.org",
        "https://scores.example.org ",
        "https://scores.example.org\n",
        "https://scores .example.org",
        "https://scores.example.org\r\nX-Evil: 1",
        std::string("https://scores.example.org\0.evil", 32),
        "https://.example.org",
        "https://-example.org",
        "https://[::1",
        "https://[]",
        "https://[::1]x",
        "https://sc\xc3\xb6res.example.org",
    };
    for (const std::string& origin : unusable)
        EXPECT_FALSE(is_usable_origin(origin)) << origin;
}

TEST(Settings, KeyMustBeEighteenCharactersOfUpperCaseDigitsAndUnderscore)
{
    EXPECT_TRUE(is_usable_key("ABCDEFGHIJKLMNOPQR"));
    EXPECT_TRUE(is_usable_key("0123456789_ABC_XYZ"));
    const std::string unusable[] = {
        "",
        "ABCDEFGHIJKLMNOPQ",   // 17
        "ABCDEFGHIJKLMNOPQRS", // 19
        "abcdefghijklmnopqr",
        "ABCDEFGHIJKLMNOPQ-",
        "ABCDEFGHIJKLMNOPQ ",
        "ABCDEFGHIJKLMNOPQ\n",
        "ABCDEFGH\r\nX-Evil:1",
        std::string("ABCDEFGHIJKLMNOPQ\0", 18),
    };
    for (const std::string& key : unusable)
        EXPECT_FALSE(is_usable_key(key)) << key;
}

TEST(Settings, MalformedValuesCountAsUnsetAndTheUrlsFollowTheOrigin)
{
    const LinkSettings good = make_link_settings("https://scores.example.org:8443", "ABCDEFGHIJKLMNOPQR", "/ca.pem");
    EXPECT_EQ(good.server_origin, "https://scores.example.org:8443");
    EXPECT_EQ(good.uplink_key, "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(good.ca_file, "/ca.pem");
    EXPECT_EQ(good.beacon_url(), "https://scores.example.org:8443/version.txt");
    EXPECT_EQ(good.api_url(), "https://scores.example.org:8443/wp-json/qendral/v1/submit-score");

    const LinkSettings bad = make_link_settings("https://scores.example.org/x", "short", nullptr);
    EXPECT_EQ(bad.server_origin, "");
    EXPECT_EQ(bad.uplink_key, "");
    EXPECT_EQ(bad.ca_file, "");
    EXPECT_EQ(bad.beacon_url(), "");
    EXPECT_EQ(bad.api_url(), "");

    const LinkSettings none = make_link_settings(nullptr, nullptr, nullptr);
    EXPECT_EQ(none.server_origin, "");
    EXPECT_EQ(none.uplink_key, "");
}

// This binary runs with the settings below in its environment (see CMakeLists.txt).
TEST(Settings, ReadFromTheEnvironmentOnceAtStartUp)
{
    EXPECT_EQ(SERVER_ORIGIN, "https://127.0.0.1:9");
    EXPECT_EQ(UPLINK_KEY, "ENV_KEY_0123456789");
    EXPECT_EQ(BEACON_URL, "https://127.0.0.1:9/version.txt");
    EXPECT_EQ(API_URL, "https://127.0.0.1:9/wp-json/qendral/v1/submit-score");
    EXPECT_EQ(DEPLOYMENT_SETTINGS.ca_file, "ca-from-env.pem");

    // Changing the environment later changes nothing.
    setenv("QENDRAL_SERVER_ORIGIN", "https://other.example.org", 1);
    setenv("QENDRAL_UPLINK_KEY", "OTHER_KEY_01234567", 1);
    EXPECT_EQ(SERVER_ORIGIN, "https://127.0.0.1:9");
    EXPECT_EQ(UPLINK_KEY, "ENV_KEY_0123456789");
    EXPECT_EQ(link_settings_from_environment().server_origin, "https://other.example.org");
}

} // namespace
