// scripts/score-server, the local score server users try the upload with, taken at its word:
// the settings it prints are enough for both exchanges, and it shows each score it accepts.
#include "network/command_link.h"
#include "support/child_process.h"
#include "support/fixed_sampler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace qendral;
using qendral::testing::ChildProcess;
using qendral::testing::FixedSampler;
using qendral::testing::TemporaryFolder;


struct ScoreServer {
    TemporaryFolder folder;
    ChildProcess process;
    std::map<std::string, std::string> exports; // what it tells the user to set

    explicit ScoreServer(const std::string& latest)
        : process({QENDRAL_TEST_PYTHON, QENDRAL_TEST_SOURCE_DIR "/scripts/score-server", "--port", "0", "--host",
                   "127.0.0.1", "--folder", folder.path().string(), "--latest", latest})
    {
        while (auto line = process.read_line(std::chrono::seconds(20))) {
            if (line->starts_with("# serving"))
                return;
            constexpr std::string_view prefix = "export ";
            if (line->starts_with(prefix)) {
                const auto eq = line->find('=');
                exports[line->substr(prefix.size(), eq - prefix.size())] = line->substr(eq + 1);
            }
        }
        throw std::runtime_error("scripts/score-server did not start");
    }

    LinkSettings settings(const char* key = nullptr)
    {
        return make_link_settings(exports["QENDRAL_SERVER_ORIGIN"].c_str(),
                                  key ? key : exports["QENDRAL_UPLINK_KEY"].c_str(), exports["SSL_CERT_FILE"].c_str());
    }
};

TEST(ScoreServer, PrintedSettingsCarryBothExchangesAndEachScoreIsShown)
{
    ScoreServer server("1.2");
    const LinkSettings settings = server.settings();
    ASSERT_FALSE(settings.server_origin.empty()) << server.exports["QENDRAL_SERVER_ORIGIN"];
    ASSERT_FALSE(settings.uplink_key.empty());

    EXPECT_EQ(check_for_updates(settings), (VersionStatus{false, "1.2"}));

    FixedSampler sampler({7.5, 33.3});
    ASSERT_TRUE(uplink_desktop_score(settings, sampler, "Zo\xc3\xab", Number::real(61.25), Number::real(97.0),
                                     "2026-12-20 21:00:00", "2026-12-20 21:02:00"));
    const auto shown = server.process.read_line(std::chrono::seconds(5));
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, "SCORE 'Zo\xc3\xab': 61.25 wpm, 97.0% accuracy, cpu 7.5%, ram 33.3%, "
                      "2026-12-20 21:00:00 .. 2026-12-20 21:02:00");

    // Another well-formed key is refused, and nothing is shown for it.
    EXPECT_FALSE(uplink_desktop_score(server.settings("WRONG_KEY_01234567"), sampler, "X", Number::integer(0),
                                      Number::integer(100), "2026-12-20 21:00:00", "2026-12-20 21:00:01"));
    EXPECT_FALSE(server.process.read_line(std::chrono::milliseconds(300)));
}

TEST(ScoreServer, AnnouncesTheCurrentVersionByDefault)
{
    ScoreServer server("1.1");
    EXPECT_EQ(check_for_updates(server.settings()), (VersionStatus{true, "1.1"}));
}

} // namespace
