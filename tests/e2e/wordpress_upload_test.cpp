// The program against the real score plugin: on a WordPress site stood up by
// scripts/wordpress-site (run by scripts/test-plugin), the window announces the site's newer
// version, records a mission typed into another application, terminates it and uploads it
// under an operative id typed into its field. The plugin suite then finds the row in the table
// and the score on the leaderboard page. Needs QENDRAL_SERVER_ORIGIN, QENDRAL_UPLINK_KEY,
// SSL_CERT_FILE and QENDRAL_DESKTOP_OPERATIVE.
#include "gui/qendral_terminal.h"
#include "support/pointer_click.h"
#include "support/typing_target.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace qendral;
using qendral::testing::click;
using qendral::testing::run_command;
using qendral::testing::TypingTarget;

TEST(WordPressUpload, AMissionTypedElsewhereIsUploadedToThePlugin)
{
    const char* operative = std::getenv("QENDRAL_DESKTOP_OPERATIVE");
    const char* latest = std::getenv("QENDRAL_DESKTOP_LATEST");
    ASSERT_TRUE(operative && *operative) << "QENDRAL_DESKTOP_OPERATIVE names the id to upload under";
    ASSERT_EQ(QApplication::platformName(), "xcb");
    ASSERT_FALSE(DEPLOYMENT_SETTINGS.server_origin.empty()) << "QENDRAL_SERVER_ORIGIN is not a usable origin";

    QendralTerminal w;
    ASSERT_TRUE(w.listening_system_wide()) << "the X Record listener did not start";
    // The beacon asked the plugin's /version.txt during construction.
    if (latest)
        EXPECT_EQ(w.header->text().toStdString(), std::string(">>> [ OUTDATED_VERSION : ") + latest + " AVAILABLE ]");
    w.move(300, 0);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(200);
    TypingTarget xterm;
    ASSERT_TRUE(xterm.ready()) << xterm.why();

    ASSERT_TRUE(click(w.start_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.mission_active.load(); }, 5000));
    ASSERT_TRUE(xterm.focus());
    ASSERT_TRUE(xterm.type("the quick brown fox jumps over the lazy dog", 60));
    ASSERT_TRUE(xterm.keys("BackSpace"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.engine->total_chars == 43 && w.engine->errors == 1; }, 10000))
        << w.engine->total_chars << " chars, " << w.engine->errors << " errors";

    ASSERT_TRUE(click(w.stop_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.uplink_btn->isVisible(); }, 5000));

    // The operative id, typed into the window's field like a user would.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(click(w.name_input));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.name_input->hasFocus(); }, 5000));
    ASSERT_TRUE(run_command(std::string("xdotool type --delay 5 -- '") + operative + "'"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.name_input->text() == QString::fromUtf8(operative); }, 5000))
        << w.name_input->text().toStdString();

    ASSERT_TRUE(click(w.uplink_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.uplink_btn->text() != "[ UPLINK_TO_COMMAND ]"; }, 30000));
    EXPECT_EQ(w.uplink_btn->text().toStdString(), "[ UPLINK_SUCCESSFUL ]");
    EXPECT_FALSE(w.uplink_btn->isEnabled());

    ASSERT_TRUE(click(w.stop_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 5000));
}

} // namespace
