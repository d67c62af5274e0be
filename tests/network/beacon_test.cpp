// The version beacon against a real HTTPS server on 127.0.0.1.
#include "network/score_server.h"
#include "support/https_test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace qendral;
using qendral::testing::HttpsTestServer;
using qendral::testing::Route;
using qendral::testing::ServerCertificate;

// This build's version, as the beacon compares it.
const std::string v = CURRENT_VERSION;
const VersionStatus current{true, v};

VersionStatus outdated(const std::string& latest)
{
    return {false, latest};
}

VersionStatus beacon_answering(const Route& route)
{
    HttpsTestServer server({{"/version.txt", route}});
    return check_for_updates(server.settings());
}

struct BodyCase {
    std::string body;
    VersionStatus expected;
};

// Checks each body as a 200 answer, all from one server: each case's beacon goes to a path of
// its own.
void expect_beacon_reads(const std::vector<BodyCase>& cases)
{
    std::map<std::string, Route> routes;
    for (std::size_t i = 0; i < cases.size(); ++i)
        routes["/" + std::to_string(i) + "/version.txt"] = Route{200, cases[i].body};
    HttpsTestServer server(routes);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        LinkSettings settings = server.settings();
        settings.server_origin += "/" + std::to_string(i); // reaches past the origin check on purpose
        EXPECT_EQ(check_for_updates(settings), cases[i].expected) << "body: '" << cases[i].body.substr(0, 80) << "'";
    }
}

TEST(Beacon, VersionTextIsComparedExactlyAfterTrimming)
{
    expect_beacon_reads({
        {v + "\n", current},
        {" " + v + " ", current},
        {"\r\n\t" + v + "\r\n", current},
        {"99.0", outdated("99.0")},
        {"v" + v, outdated("v" + v)},
        {v + "0", outdated(v + "0")},
        {"0.9\n", outdated("0.9")},
        {"", outdated("")},
        {"  \n", outdated("")},
    });
}

TEST(Beacon, AnyStatusButOkCountsAsCurrent)
{
    for (int status : {404, 500, 204, 201, 403}) {
        Route route{status, "1.2"};
        EXPECT_EQ(beacon_answering(route), current) << status;
    }
}

TEST(Beacon, BodyIsReadByItsDeclaredCharset)
{
    struct Case {
        std::string content_type;
        std::string body;
        VersionStatus expected;
    };
    const Case cases[] = {
        {"text/plain; charset=utf-8", "1.2-\xc3\xa9", outdated("1.2-\xc3\xa9")},
        {"text/plain; charset=\"UTF-8\"", v + "\n", current},
        {"text/plain; charset=iso-8859-1", "1.2-\xe9", outdated("1.2-\xc3\xa9")},
        {"text/plain", "1.2-\xc3\xa9", outdated("1.2-\xc3\xa9")},
        {"text/plain", "1.2-\xe9", outdated("1.2-\xc3\xa9")}, // not UTF-8: read as Latin-1
        // Declared, but not what the body is: a decoding failure.
        {"text/plain; charset=utf-8", "1.2-\xe9", current},
        {"text/plain; charset=us-ascii", "1.2-\xc3\xa9", current},
        {"text/plain; charset=shift_jis", "1.2", current},
    };
    for (const Case& c : cases) {
        Route route{200, c.body};
        route.headers["Content-Type"] = c.content_type;
        EXPECT_EQ(beacon_answering(route), c.expected) << c.content_type << " / " << c.body;
    }
}

// The reading stops past 64 KiB: a version padded with white space to the limit is still read.
TEST(Beacon, BodyOfMoreThanSixtyFourKibibytesCountsAsCurrent)
{
    Route at_limit{200, "1.2" + std::string(64 * 1024 - 3, ' ')};
    EXPECT_EQ(beacon_answering(at_limit), outdated("1.2"));
    Route over{200, "1.2" + std::string(64 * 1024 - 2, ' ')};
    EXPECT_EQ(beacon_answering(over), current);
}

// A version is one short line. Anything else (a server that answers every path with its index
// page, say) is no answer, and the build counts as current.
TEST(Beacon, BodyThatIsNotOneLineOfAtMostSixtyFourCharactersCountsAsCurrent)
{
    const std::string e_acute = "\xc3\xa9"; // one character, two bytes
    std::string page = "<!DOCTYPE html>\n<html>\n";
    for (int i = 0; i < 64; ++i)
        page += "<p>line</p>\n";
    std::string e64, e65;
    for (int i = 0; i < 64; ++i)
        e64 += e_acute;
    e65 = e64 + e_acute;
    expect_beacon_reads({
        {page, current},
        {"1.2\n1.3", current},
        {"1.2\r1.3", current},
        {"1.2\r\n\r\n1.3\n", current},
        {"1.2\f1.3", current},
        {"1.2\v1.3", current},
        {std::string(65, '9'), current},
        {e65, current},
        {"  " + std::string(65, '9') + "\n", current},
        // One line of at most 64 characters, after trimming, is a version.
        {std::string(64, '9'), outdated(std::string(64, '9'))},
        {"\r\n  " + std::string(64, '9') + " \r\n", outdated(std::string(64, '9'))},
        {e64, outdated(e64)},
        {"1.2 beta\t2", outdated("1.2 beta\t2")},
        {"<b>1.2</b>", outdated("<b>1.2</b>")},
        {"x", outdated("x")},
        {"", outdated("")},
        {"\n\n", outdated("")},
    });
}

TEST(Beacon, FollowsHttpsRedirectsButNotPlainHttpOnes)
{
    HttpsTestServer server({
        {"/version.txt", Route{302, "", 1, {{"Location", "https://127.0.0.1:{port}/hop/1"}}}},
        {"/hop/1", Route{301, "", 1, {{"Location", "/hop/2"}}}},
        {"/hop/2", Route{307, "", 1, {{"Location", "https://127.0.0.1:{port}/latest.txt"}}}},
        {"/latest.txt", Route{200, "1.2\n"}},
    });
    EXPECT_EQ(check_for_updates(server.settings()), outdated("1.2"));
    EXPECT_EQ(server.requests().size(), 4u);

    HttpsTestServer plain({
        {"/version.txt", Route{302, "", 1, {{"Location", "http://127.0.0.1:{port}/latest.txt"}}}},
        {"/latest.txt", Route{200, "1.2\n"}},
    });
    EXPECT_EQ(check_for_updates(plain.settings()), current);
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].request_line, "GET /version.txt HTTP/1.1");
}

TEST(Beacon, FailuresToConnectCountAsCurrent)
{
    // Refused: a port that was just free.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    LinkSettings refused;
    refused.server_origin = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    EXPECT_EQ(check_for_updates(refused), current);

    HttpsTestServer untrusted({{"/version.txt", Route{200, "1.2"}}}, ServerCertificate::untrusted);
    EXPECT_EQ(check_for_updates(untrusted.settings()), current);
    // Proof that the CA file is what the verdict turns on: the trusted twin is believed.
    HttpsTestServer trusted({{"/version.txt", Route{200, "1.2"}}});
    EXPECT_EQ(check_for_updates(trusted.settings()), outdated("1.2"));
    LinkSettings system_cas = trusted.settings();
    system_cas.ca_file.clear(); // the system's authorities do not know the test CA
    EXPECT_EQ(check_for_updates(system_cas), current);
}

TEST(Beacon, NoOriginMakesNoRequest)
{
    HttpsTestServer server({{"/version.txt", Route{200, "1.2"}}});
    LinkSettings settings = server.settings();
    settings.server_origin.clear();
    EXPECT_EQ(check_for_updates(settings), current);
    EXPECT_TRUE(server.requests().empty());
}

TEST(Beacon, ServerThatNeverAnswersCountsAsCurrentAfterAboutFiveSeconds)
{
    HttpsTestServer server({{"/version.txt", Route{200, "1.2", 1, {}, "hang"}}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check_for_updates(server.settings()), current);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 4.5);
    EXPECT_LT(seconds, 7.0);
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
