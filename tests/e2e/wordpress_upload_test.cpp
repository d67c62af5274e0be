// The program against the real score plugin, set up as a desktop user sets it up: on a WordPress
// site stood up by scripts/wordpress-site, the plugin suite (DesktopUploadTest.php) adds a
// desktop through the site's admin screens, puts the uplink.conf the site offers into this
// process's user settings folder, and starts this program with no score server variables in
// its environment. The window must announce the site's newer version, record a mission typed
// into another application, terminate it and upload it under an operative id typed into its
// field; the plugin suite then looks for the score on the site.
//
// The suite runs one of the two tests at a time (--gtest_filter): the upload that must be
// stored, and the upload that must fail (the desktop was revoked). Both need
// QENDRAL_DESKTOP_OPERATIVE, QENDRAL_DESKTOP_LATEST (the version the site announces) and
// QENDRAL_DESKTOP_ORIGIN (the origin the settings file names).
#include "gui/qendral_terminal.h"
#include "network/deployment_settings.h"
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

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class WordPressUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(environment("QENDRAL_DESKTOP_OPERATIVE").empty()) << "QENDRAL_DESKTOP_OPERATIVE names the id";
        ASSERT_FALSE(environment("QENDRAL_DESKTOP_LATEST").empty())
            << "QENDRAL_DESKTOP_LATEST names the site's version";
        ASSERT_EQ(QApplication::platformName(), "xcb");
        // Everything comes from the settings file: the origin, the key and the site's CA.
        ASSERT_EQ(std::getenv("QENDRAL_SERVER_ORIGIN"), nullptr);
        ASSERT_EQ(std::getenv("SSL_CERT_FILE"), nullptr);
        ASSERT_EQ(deployment().server_origin, environment("QENDRAL_DESKTOP_ORIGIN"))
            << "the user's uplink.conf was not taken";
        ASSERT_FALSE(deployment().uplink_key.empty()) << "the user's uplink.conf gave no key";
        ASSERT_FALSE(deployment().ca_file.empty()) << "the user's uplink.conf gave no ca_file";
    }

    // Read once, as the program reads them at its start.
    static const LinkSettings& deployment()
    {
        static const LinkSettings settings = read_deployment_settings();
        return settings;
    }

    // The window as main() makes it.
    static TerminalServices program_services()
    {
        TerminalServices services;
        services.link_settings = deployment();
        return services;
    }

    // Shows the window, records a mission typed into an xterm, terminates it, types the
    // operative id and presses "[ UPLINK_TO_COMMAND ]"; waits for the answer.
    void record_and_upload(QendralTerminal& w)
    {
        ASSERT_TRUE(w.listening_system_wide()) << "the X Record listener did not start";
        // The beacon asked the plugin's /version.txt during construction.
        EXPECT_EQ(w.header->text().toStdString(),
                  ">>> [ OUTDATED_VERSION : " + environment("QENDRAL_DESKTOP_LATEST") + " AVAILABLE ]");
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
        const std::string operative = environment("QENDRAL_DESKTOP_OPERATIVE");
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_TRUE(click(w.name_input));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.name_input->hasFocus(); }, 5000));
        ASSERT_TRUE(run_command("xdotool type --delay 5 -- '" + operative + "'"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.name_input->text() == QString::fromStdString(operative); }, 5000))
            << w.name_input->text().toStdString();

        ASSERT_TRUE(click(w.uplink_btn));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.uplink_btn->text() != "[ UPLINK_TO_COMMAND ]"; }, 30000));
    }

    void exit_program(QendralTerminal& w)
    {
        ASSERT_TRUE(click(w.stop_btn));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 5000));
    }
};

TEST_F(WordPressUpload, AMissionTypedElsewhereIsUploadedToThePlugin)
{
    QendralTerminal w(program_services());
    record_and_upload(w);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(w.uplink_btn->text().toStdString(), "[ UPLINK_SUCCESSFUL ]");
    EXPECT_FALSE(w.uplink_btn->isEnabled());
    exit_program(w);
}

TEST_F(WordPressUpload, AnUploadTheSiteRefusesShowsTheFailure)
{
    QendralTerminal w(program_services());
    record_and_upload(w);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(w.uplink_btn->text().toStdString(), "[ UPLINK_FAILED ]");
    EXPECT_TRUE(w.uplink_btn->isEnabled()) << "the button stays, to try again";
    exit_program(w);
}

} // namespace
