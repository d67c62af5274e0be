// The score upload against a real HTTPS server on 127.0.0.1.
#include "network/score_server.h"
#include "support/https_test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qendral;
using qendral::testing::HttpsTestServer;
using qendral::testing::RecordedRequest;
using qendral::testing::Route;
using qendral::testing::score_path;
using qendral::testing::test_uplink_key;

// Hands out the samples it was given, one per call.
class ScriptedSampler final : public LoadSampler {
public:
    explicit ScriptedSampler(std::vector<LoadSample> samples) : samples_(std::move(samples)) {}
    LoadSample sample() override
    {
        ++calls;
        return samples_.at(static_cast<std::size_t>(calls - 1) % samples_.size());
    }
    int calls = 0;

private:
    std::vector<LoadSample> samples_;
};

bool upload_to(const LinkSettings& settings, LoadSampler& sampler, const std::string& id = "NEO")
{
    return uplink_desktop_score(settings, sampler, id, Number::real(42.17), Number::integer(100), "2026-12-20 21:00:00",
                                "2026-12-20 21:01:30");
}

TEST(Upload, OnlyStatus200IsSuccess)
{
    struct Case {
        int status;
        bool expected;
    };
    for (const Case c : {Case{200, true}, Case{201, false}, Case{204, false}, Case{202, false}, Case{400, false},
                         Case{403, false}, Case{500, false}}) {
        HttpsTestServer server({{score_path, Route{c.status, "{}"}}});
        ScriptedSampler sampler({{1.0, 2.0}});
        EXPECT_EQ(upload_to(server.settings(), sampler), c.expected) << c.status;
        EXPECT_EQ(server.requests().size(), 1u) << c.status;
    }
}

TEST(Upload, ServerReceivesExactlyTheseBytesAndHeaders)
{
    HttpsTestServer server({{score_path, Route{200, "{}"}}});
    ScriptedSampler sampler({{12.3, 45.6}});
    ASSERT_TRUE(upload_to(server.settings(), sampler, "Jos\xc3\xa9 /  \"J\""));
    EXPECT_EQ(sampler.calls, 1);

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    const std::string expected_body = R"({"username": "Jos\u00e9 /  \"J\"", "wpm": 42.17, "accuracy": 100.0, )"
                                      R"("source": "desktop", "cpu_load": 12.3, "ram_load": 45.6, )"
                                      R"("start_time": "2026-12-20 21:00:00", "end_time": "2026-12-20 21:01:30"})";
    EXPECT_EQ(r.body, expected_body);
    EXPECT_EQ(r.request_line, "POST /wp-json/qendral/v1/submit-score HTTP/1.1");
    const std::vector<std::pair<std::string, std::string>> expected_headers = {
        {"Host", "127.0.0.1:" + std::to_string(server.port())},
        {"Accept", "*/*"},
        {"Content-Type", "application/json"},
        {"X-Qendral-Key", "TEST_KEY_012345678"},
        {"Content-Length", std::to_string(expected_body.size())},
    };
    EXPECT_EQ(r.headers, expected_headers);
}

TEST(Upload, EachTrySamplesTheLoadAfresh)
{
    HttpsTestServer server({{score_path, Route{500, ""}}});
    ScriptedSampler sampler({{10.0, 20.0}, {30.0, 40.0}});
    EXPECT_FALSE(upload_to(server.settings(), sampler));
    EXPECT_FALSE(upload_to(server.settings(), sampler));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].body.find(R"("cpu_load": 10.0, "ram_load": 20.0)"), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[1].body.find(R"("cpu_load": 30.0, "ram_load": 40.0)"), std::string::npos) << requests[1].body;
}

TEST(Upload, RedirectIsAFailureAndTheKeyGoesNowhereElse)
{
    for (int status : {301, 302, 303, 307, 308}) {
        HttpsTestServer server({
            {score_path, Route{status, "", 1, {{"Location", "https://127.0.0.1:{port}/elsewhere"}}}},
            {"/elsewhere", Route{200, "{}"}},
        });
        ScriptedSampler sampler({{1.0, 2.0}});
        EXPECT_FALSE(upload_to(server.settings(), sampler)) << status;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << status;
        EXPECT_EQ(requests[0].request_line, "POST /wp-json/qendral/v1/submit-score HTTP/1.1");
    }
}

TEST(Upload, UnusableSettingsMakeNoRequestAtAll)
{
    HttpsTestServer server({{score_path, Route{200, "{}"}}});
    ScriptedSampler sampler({{1.0, 2.0}});

    // What make_link_settings keeps of a malformed key or origin: nothing.
    const LinkSettings bad_key = make_link_settings(server.origin().c_str(), "TEST_KEY_01234567", nullptr);
    const LinkSettings bad_origin = make_link_settings((server.origin() + "/").c_str(), test_uplink_key, nullptr);
    ASSERT_EQ(bad_key.uplink_key, "");
    ASSERT_EQ(bad_origin.server_origin, "");
    for (LinkSettings settings : {bad_key, bad_origin}) {
        settings.ca_file = server.ca_file();
        EXPECT_FALSE(upload_to(settings, sampler));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(sampler.calls, 0);

    // The same server takes a good upload, so the silence above is the settings' doing.
    EXPECT_TRUE(upload_to(server.settings(), sampler));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Upload, UntrustedServerNeverSeesTheKey)
{
    HttpsTestServer server({{score_path, Route{200, "{}"}}}, qendral::testing::ServerCertificate::untrusted);
    ScriptedSampler sampler({{1.0, 2.0}});
    EXPECT_FALSE(upload_to(server.settings(), sampler));
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
