// The two deployment settings come from outside the program: only well-formed values are used.
#include "network/deployment_settings.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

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
        "https://a",
        "https://0.0.0.0",
        "https://255.255.255.255:443",
        "https://[::]",
        "https://[2001:db8::1]",
        "https://[2001:0db8:0000:0000:0000:ff00:0042:8329]:443",
        "https://[fe80::1:2]",
        "https://[1::]",
        "https://[::ffff:192.0.2.1]",
        "https://[1:2:3:4:5:6:1.2.3.4]",
        "https://xn--bcher-kva.example",
        "https://3com.example",
        "https://SCORES.Example.ORG",
    };
    for (const char* origin : usable)
        EXPECT_TRUE(is_usable_origin(origin)) << origin;
    // The longest label (63) and the longest name (253: 63 + 1 + 63 + 1 + 63 + 1 + 61).
    const std::string label63(63, 'a');
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    EXPECT_TRUE(is_usable_origin("https://" + label63 + ".example"));
    EXPECT_TRUE(is_usable_origin("https://" + name253 + ":8443"));

    const std::string unusable[] = {
        "",
        "http://scores.example.org", // not HTTPS
        "HTTPS://scores.example.org",
        "scores.example.org",
        "https://",
        "https://scores.example.org/", // a path, even an empty one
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
        // Names: every label 1 to 63 letters, digits and hyphens, no hyphen at either end.
        "https://a..b",
        "https://a-",
        "https://a-.example.org",
        "https://a.-b.example.org",
        "https://scores_1.example.org",
        "https://localhost.", // a trailing dot
        "https://scores.example.org.:8443",
        "https://" + std::string(64, 'a') + ".example",
        "https://" + std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(63, 'a') + "."
            + std::string(62, 'b'), // 254 characters
        "https://" + std::string(10'000'000, 'a'),
        "https://" + std::string(10'000'000, 'a') + ".example",
        // Dotted IPv4: four numbers 0 to 255, without leading zeros (some resolvers read them as
        // octal); a name whose last label is all digits is taken for a malformed address.
        "https://127.0.0.1.",
        "https://256.1.1.1",
        "https://1.2.3",
        "https://1.2.3.4.5",
        "https://010.0.0.1",
        "https://1..2.3",
        "https://2130706433",
        "https://scores.123",
        "https://0x7f.0.0.1",
        // Bracketed IPv6 only when it parses.
        "https://[:::::::]",
        "https://[1.2.3.4]",
        "https://[::1::]",
        "https://[1:2:3:4:5:6:7:8:9]",
        "https://[1:2:3:4:5:6:7]",
        "https://[12345::]",
        "https://[:1]",
        "https://[1:]",
        "https://[::1%eth0]",
        "https://[::ffff:256.0.0.1]",
        "https://[1.2.3.4::]",
        "https://[::g]",
        "https://[" + std::string(10'000'000, ':') + "]",
        "https://::1",
    };
    for (const std::string& origin : unusable)
        EXPECT_FALSE(is_usable_origin(origin)) << origin.substr(0, 300);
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

// The key is a secret: it leaves the environment as soon as it is read, when the program
// starts, so no thread or child process started later (Qt may start dbus-launch and a
// dbus-daemon that outlive the program) holds it. This binary starts with the settings below
// in its environment (see CMakeLists.txt), and this case reads them first, as main() does.
TEST(Settings, KeyLeavesTheEnvironmentOnceReadAndNoChildInheritsIt)
{
    const LinkSettings deployment = read_deployment_settings();
    EXPECT_EQ(deployment.server_origin, "https://127.0.0.1:9");
    ASSERT_EQ(deployment.uplink_key, "ENV_KEY_0123456789");
    EXPECT_EQ(deployment.beacon_url(), "https://127.0.0.1:9/version.txt");
    EXPECT_EQ(deployment.api_url(), "https://127.0.0.1:9/wp-json/qendral/v1/submit-score");
    EXPECT_EQ(deployment.ca_file, "ca-from-env.pem");
    EXPECT_EQ(std::getenv("QENDRAL_UPLINK_KEY"), nullptr);
    // Only the key goes; the other settings are no secret.
    EXPECT_STREQ(std::getenv("QENDRAL_SERVER_ORIGIN"), "https://127.0.0.1:9");
    EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "ca-from-env.pem");

    qendral::testing::ChildProcess child({"env"});
    std::vector<std::string> environment;
    while (auto line = child.read_line(std::chrono::seconds(10)))
        environment.push_back(*line);
    ASSERT_FALSE(environment.empty());
    bool saw_origin = false;
    for (const std::string& line : environment) {
        EXPECT_FALSE(line.starts_with("QENDRAL_UPLINK_KEY=")) << line;
        EXPECT_EQ(line.find("ENV_KEY_0123456789"), std::string::npos) << line;
        saw_origin = saw_origin || line == "QENDRAL_SERVER_ORIGIN=https://127.0.0.1:9";
    }
    EXPECT_TRUE(saw_origin) << "the child's environment was not read";
}

// Each read takes the environment as it is then, and takes the key out of it.
TEST(Settings, ReadFromTheEnvironmentAsItIsAndWithoutTheKeyAfterwards)
{
    setenv("QENDRAL_SERVER_ORIGIN", "https://other.example.org", 1);
    setenv("QENDRAL_UPLINK_KEY", "OTHER_KEY_01234567", 1);
    setenv("SSL_CERT_FILE", "other-ca.pem", 1);
    const LinkSettings first = link_settings_from_environment();
    EXPECT_EQ(first.server_origin, "https://other.example.org");
    EXPECT_EQ(first.uplink_key, "OTHER_KEY_01234567");
    EXPECT_EQ(first.ca_file, "other-ca.pem");
    EXPECT_EQ(std::getenv("QENDRAL_UPLINK_KEY"), nullptr); // read, so removed

    const LinkSettings second = link_settings_from_environment();
    EXPECT_EQ(second.server_origin, "https://other.example.org");
    EXPECT_EQ(second.uplink_key, "");
}

} // namespace
