// The window loads its heaviest libraries only when it needs them, as the program does. With no
// score server configured it never talks to one, so it must not even load the HTTPS library:
// libcurl and the libraries it brings cost start-up time and memory; with one, it holds libcurl
// only for each exchange. SDL and SDL_mixer, with their sixty-odd libraries, load when a mission
// starts (or a cue is played), so a window in Ready neither waits for them nor holds their
// memory. This binary links none of them; the network and audio libraries open them.
#include "gui/qendral_terminal.h"
#include "network/deployment_settings.h"
#include "support/https_test_server.h"
#include "support/test_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace qendral;
using qendral::testing::HttpsTestServer;
using qendral::testing::Route;
using qendral::testing::score_path;
using qendral::testing::TestWindow;

// Whether a library whose file name starts with `name` is mapped into this process.
bool mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    EXPECT_TRUE(maps.is_open());
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/" + name) != std::string::npos)
            return true;
    return false;
}

// Any libcurl build, whatever its TLS flavour.
bool libcurl_mapped()
{
    return mapped("libcurl");
}

// Opens the window (the beacon) aimed at `link`, records a short mission and presses the uplink
// button. Returns the button's text afterwards.
std::string open_record_and_uplink(const LinkSettings& link)
{
    TestWindow win({.link_settings = link, .fixed_load = true});
    QendralTerminal& w = *win.w;
    EXPECT_TRUE(w.is_current);
    w.start_mission();
    for (int i = 0; i < 20; ++i)
        w.on_press(KeyEvent::character_key(U'a'));
    win.clock.advance(10);
    w.terminate_mission();
    w.uplink_btn->click();
    return w.uplink_btn->text().toStdString();
}

TEST(OfflineWindow, LibcurlIsLoadedOnlyForAnExchange)
{
    ASSERT_FALSE(libcurl_mapped()) << "the test binary itself brings libcurl";

    // The deployment settings: this binary's environment names an origin that fails its check.
    const LinkSettings deployment = read_deployment_settings();
    ASSERT_TRUE(deployment.server_origin.empty());
    ASSERT_FALSE(deployment.uplink_key.empty());
    EXPECT_EQ(open_record_and_uplink(deployment), "[ UPLINK_FAILED ]");
    EXPECT_FALSE(libcurl_mapped()) << "an invalid origin loaded libcurl";

    // Nothing configured at all, and a key without an origin.
    for (const char* key : {"", "ABCDEFGHIJ_0123456"}) {
        EXPECT_EQ(open_record_and_uplink(make_link_settings(nullptr, key, nullptr)), "[ UPLINK_FAILED ]")
            << "key '" << key << "'";
        EXPECT_FALSE(libcurl_mapped()) << "no origin, key '" << key << "': libcurl loaded";
    }

    // With a server, the beacon and the upload are made: each loads libcurl for its exchange and
    // unloads it after, so that between the start-up and an upload, and after it, the program
    // does not keep it.
    HttpsTestServer server({{"/version.txt", Route{200, CURRENT_VERSION}}, {score_path, Route{200, "{}"}}});
    EXPECT_EQ(open_record_and_uplink(server.settings()), "[ UPLINK_SUCCESSFUL ]");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(libcurl_mapped()) << "libcurl stayed loaded after its exchanges";
    // A server that cannot be reached, on the discard port: the same.
    const LinkSettings unreachable = make_link_settings("https://127.0.0.1:9", "ABCDEFGHIJ_0123456", nullptr);
    ASSERT_FALSE(unreachable.server_origin.empty());
    EXPECT_EQ(open_record_and_uplink(unreachable), "[ UPLINK_FAILED ]");
    EXPECT_FALSE(libcurl_mapped());
}

// Nothing sounds in Ready, so SDL is not loaded there; from a mission's start on every key may
// sound, so the output opens then, muted or not (and plays silence while muted).
TEST(SoundLibraries, LoadOnlyWhenAMissionStarts)
{
    // Each test of this binary runs in a process of its own under CTest; run together, an
    // earlier window has already loaded them.
    if (mapped("libSDL2"))
        GTEST_SKIP() << "SDL was loaded by an earlier test in this process";

    TestWindow win({.fixed_load = true});
    QendralTerminal& w = *win.w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Shown, painted, ticking, keys pressed outside a mission, the sound switched: nothing to hear.
    win.clock.advance(1.0);
    w.update_telemetry();
    win.type(5);
    w.mute_btn->click();
    QApplication::processEvents();
    EXPECT_FALSE(w.audio_output->has_opened());
    EXPECT_FALSE(mapped("libSDL2")) << "SDL loaded with nothing to play";

    w.start_mission(); // muted: no start tone, but keys may sound once sound is on again
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.audio_output->has_opened(); }, 5000))
        << "the mission's start did not open the sound output";
    EXPECT_TRUE(mapped("libSDL2_mixer"));
}

} // namespace
