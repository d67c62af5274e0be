// A whole mission on a real X server: the window with its real system-wide listener, buttons
// clicked with the pointer and keys typed into another application, as a user would.
#include "audio/tone.h"
#include "gui/qendral_terminal.h"
#include "support/disk_audio.h"
#include "support/fake_listener.h"
#include "support/pointer_click.h"
#include "support/typing_target.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace qendral;
using qendral::testing::click;
using qendral::testing::run_command;
using qendral::testing::TypingTarget;

// Keys typed with xdotool arrive on the listener thread a little later; the GUI thread keeps
// processing events while it waits.
bool wait_for_count(const QendralTerminal& w, std::uint64_t chars, std::uint64_t errors)
{
    return QTest::qWaitFor([&] { return w.engine->total_chars == chars && w.engine->errors == errors; }, 10000);
}

class DesktopMission : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the xcb platform on an X server";
    }

    void show(QendralTerminal& w)
    {
        w.move(300, 0);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(200); // the X server's placement reaches Qt after the first exposure
    }
};

TEST_F(DesktopMission, CountsKeysTypedIntoAnotherApplicationFromStartToExit)
{
    QendralTerminal w;
    ASSERT_TRUE(w.listening_system_wide()) << "the X Record listener did not start";
    show(w);
    TypingTarget xterm;
    ASSERT_TRUE(xterm.ready()) << xterm.why();

    // Ready: keys count nowhere.
    ASSERT_TRUE(xterm.type("before"));
    QTest::qWait(300);

    ASSERT_TRUE(click(w.start_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.mission_active.load(); }, 5000));
    EXPECT_EQ(w.header->text().toStdString(), ">>> SYSTEM_STATUS: RECORDING_ACTIVE");
    EXPECT_EQ(w.engine->total_chars, 0u);

    // The click gave our window the pointer; the keys go to the xterm, which takes the focus back.
    ASSERT_TRUE(xterm.focus());
    ASSERT_TRUE(xterm.type("hello world"));
    ASSERT_TRUE(xterm.keys("BackSpace BackSpace Return shift+a"));
    // 11 characters (space included), 2 backspaces, Return ignored, Shift+a one character.
    ASSERT_TRUE(wait_for_count(w, 12, 2)) << w.engine->total_chars << " chars, " << w.engine->errors << " errors";

    // The half-second tick shows the live figures: accuracy (12 - 2) / 12.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.wpm_label->text().endsWith("| ACCURACY: 83.33%"); }, 3000))
        << w.wpm_label->text().toStdString();

    ASSERT_TRUE(click(w.stop_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.stop_btn->text() == "[ EXIT_TERMINAL ]"; }, 5000));
    EXPECT_FALSE(w.mission_active);
    EXPECT_TRUE(w.uplink_btn->isVisible());

    // Archived: typing goes on elsewhere but the score stands.
    ASSERT_TRUE(xterm.focus());
    ASSERT_TRUE(xterm.type("after"));
    QTest::qWait(300);
    EXPECT_EQ(w.engine->total_chars, 12u);

    ASSERT_TRUE(click(w.stop_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 5000));
    EXPECT_FALSE(w.listening_system_wide()) << "closing must stop the listener";
}

// The chirp follows typing wherever it happens: every key typed into the xterm during the
// mission is heard, as recorded by SDL's disk driver.
TEST_F(DesktopMission, KeysTypedIntoAnotherApplicationEachPlayAChirp)
{
    qendral::testing::DiskAudioFile disk;
    auto window = std::make_unique<QendralTerminal>();
    QendralTerminal& w = *window;
    ASSERT_TRUE(w.listening_system_wide()) << "the X Record listener did not start";
    show(w);
    TypingTarget xterm;
    ASSERT_TRUE(xterm.ready()) << xterm.why();
    // Low enough that the chirps of fast typing and the success tone add up within the sample
    // range, where the mixer leaves the sum as it is.
    w.vol_slider->setValue(15);
    EXPECT_FALSE(w.audio_output->has_opened()) << "nothing has been played yet";

    // The mission's start opens the sound output, and its tone sounds once it is open.
    ASSERT_TRUE(click(w.start_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.mission_active.load(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.audio_output->has_opened(); }, 5000));
    ASSERT_TRUE(xterm.focus());
    ASSERT_TRUE(xterm.type("abc"));
    ASSERT_TRUE(xterm.keys("Left")); // counts nowhere, but is a key press of the mission
    ASSERT_TRUE(wait_for_count(w, 3, 0));
    // The arrow comes after the letters; give it the same time to arrive.
    QTest::qWait(300);
    ASSERT_TRUE(disk.wait_until_written(disk.bytes(), 6615));
    w.close();
    window.reset(); // closes the sound output, which completes the recording

    using qendral::testing::at_mixer_volume;
    const int volume = 19; // 0.15 of 128 is 19.2
    const qendral::testing::Hearing hearing =
        qendral::testing::hear(disk.read(), {at_mixer_volume(synthesize_tone(880.0, 0.05), volume),
                                             at_mixer_volume(synthesize_tone(440.0, 0.15), volume)});
    ASSERT_TRUE(hearing.explained) << hearing.why_not;
    EXPECT_EQ(hearing.total(1), 1); // the mission's start
    EXPECT_EQ(hearing.total(0), 4);
}

TEST_F(DesktopMission, WithoutASystemWideListenerKeysTypedIntoTheWindowCountOnce)
{
    auto probe = std::make_shared<qendral::testing::FakeListener::Probe>();
    probe->start_succeeds = false; // like a desktop that offers no system-wide listener
    TerminalServices services;
    services.make_listener = qendral::testing::FakeListener::factory(probe);
    QendralTerminal w(services);
    ASSERT_FALSE(w.listening_system_wide());
    show(w);

    ASSERT_TRUE(click(w.start_btn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.mission_active.load(); }, 5000));
    // Keys typed into the operator id field count, and still land in the field.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(click(w.name_input));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.name_input->hasFocus(); }, 5000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
    ASSERT_TRUE(run_command("xdotool type --delay 5 'ab c'"));
    ASSERT_TRUE(run_command("xdotool key --delay 5 BackSpace Tab"));
    ASSERT_TRUE(wait_for_count(w, 4, 1)) << w.engine->total_chars << " chars, " << w.engine->errors << " errors";
    EXPECT_EQ(w.name_input->text().toStdString(), "ab ");
    w.close();
}

} // namespace
