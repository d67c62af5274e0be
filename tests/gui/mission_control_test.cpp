// Missions: Ready, Recording and Archived, the buttons between them, and the listener's callback.
#include "gui/qendral_terminal.h"
#include "support/test_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace qendral;
using qendral::testing::TestWindow;
using Kind = KeyEvent::Kind;

// What the window shows in each mission state (Ready, Recording, Archived, and the two ways into
// them that look different): the header, the two mission buttons, the uplink button, the heartbeat.
struct State {
    const char* name;
    bool mission_active;
    const char* header;
    const char* start_text;
    bool start_enabled;
    const char* start_style;
    const char* stop_text;
    bool uplink_shown;
    bool timer_running;
};

const char* const initial_start_style = "background-color: #002222; color: #00f2ff; height: 40px; font-weight: bold;";
const char* const recording_start_style = "background-color: #331100; color: #ff9900;";

const State ready{"Ready",
                  false,
                  ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION",
                  "[ INITIALIZE_MISSION ]",
                  true,
                  initial_start_style,
                  "[ TERMINATE_SESSION ]",
                  false,
                  true};
const State recording{"Recording",
                      true,
                      ">>> SYSTEM_STATUS: RECORDING_ACTIVE",
                      ">>> MISSION_IN_PROGRESS <<<",
                      false,
                      recording_start_style,
                      "[ TERMINATE_SESSION ]",
                      false,
                      true};
const State archived_from_recording{"Archived",
                                    false,
                                    ">>> SYSTEM_STATUS: UPLINK_READY",
                                    "[ MISSION_ARCHIVED ]",
                                    false,
                                    recording_start_style,
                                    "[ EXIT_TERMINAL ]",
                                    true,
                                    false};
const State archived_from_ready{"Archived from Ready",  false, ">>> SYSTEM_STATUS: UPLINK_READY",
                                "[ MISSION_ARCHIVED ]", true,  initial_start_style,
                                "[ EXIT_TERMINAL ]",    true,  false};
const State recording_after_archive{"Recording after an archive",  true,  ">>> SYSTEM_STATUS: RECORDING_ACTIVE",
                                    ">>> MISSION_IN_PROGRESS <<<", false, recording_start_style,
                                    "[ EXIT_TERMINAL ]",           true,  false};

void expect_state(const QendralTerminal& w, const State& s)
{
    EXPECT_EQ(w.mission_active.load(), s.mission_active) << s.name;
    EXPECT_EQ(w.header->text(), s.header) << s.name;
    EXPECT_EQ(w.start_btn->text(), s.start_text) << s.name;
    EXPECT_EQ(w.start_btn->isEnabled(), s.start_enabled) << s.name;
    EXPECT_EQ(w.start_btn->styleSheet(), s.start_style) << s.name;
    EXPECT_EQ(w.stop_btn->text(), s.stop_text) << s.name;
    EXPECT_EQ(w.uplink_btn->isVisible(), s.uplink_shown) << s.name;
    EXPECT_EQ(w.timer->isActive(), s.timer_running) << s.name;
}

TEST(MissionControl, ReadyRecordingArchivedThenExitCloses)
{
    TestWindow win;
    QendralTerminal& w = *win.w;
    expect_state(w, ready);

    win.clock.advance(7.0);
    w.start_btn->click();
    expect_state(w, recording);
    EXPECT_EQ(w.engine->start_time, win.clock.now()); // a fresh engine, started now

    w.stop_btn->click();
    expect_state(w, archived_from_recording);
    EXPECT_TRUE(w.isVisible());

    w.stop_btn->click(); // now the exit button
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(win.probe->running);
}

TEST(MissionControl, ArchivedFromReadyCanStillStartAMissionWithTheTimerStopped)
{
    TestWindow win;
    QendralTerminal& w = *win.w;
    w.stop_btn->click();
    expect_state(w, archived_from_ready);

    w.start_btn->click();
    expect_state(w, recording_after_archive);

    w.stop_btn->click(); // still the exit button: closes, mission or not
    EXPECT_FALSE(w.isVisible());
}

TEST(MissionControl, KeysCountOnlyWhileRecordingButAlwaysMarkActivity)
{
    TestWindow win;
    QendralTerminal& w = *win.w;
    const auto press = [&](KeyEvent k) { win.probe->press(k); };

    win.clock.advance(3.0);
    press(KeyEvent::character_key(U'a'));
    EXPECT_EQ(w.last_activity_time.load(), win.clock.monotonic());
    EXPECT_EQ(w.engine->total_chars.load(), 0u); // Ready: only the countdown restarts

    w.start_mission();
    EXPECT_EQ(w.engine->total_chars.load(), 0u); // the mission's counts start at zero
    for (char32_t c : U"hello")
        if (c)
            press(KeyEvent::character_key(c));
    press(KeyEvent::named(Kind::space));
    press(KeyEvent::named(Kind::backspace));
    press(KeyEvent::named(Kind::other_named));
    EXPECT_EQ(w.engine->total_chars.load(), 6u);
    EXPECT_EQ(w.engine->errors.load(), 1u);

    w.terminate_mission();
    win.clock.advance(2.0);
    press(KeyEvent::character_key(U'z'));
    EXPECT_EQ(w.engine->total_chars.load(), 6u); // Archived: nothing more is recorded
    EXPECT_EQ(w.last_activity_time.load(), win.clock.monotonic());
}

TEST(MissionControl, StartingMissionsWhileTheListenerThreadRecordsIsSafe)
{
    TestWindow win;
    QendralTerminal& w = *win.w;
    w.start_mission();

    std::atomic<bool> typing{true};
    std::atomic<long> pressed{0};
    std::thread listener_thread([&] {
        while (typing) {
            ++pressed; // counted before the press, so no engine can hold more than this
            win.probe->press(KeyEvent::character_key(U'k'));
        }
    });
    for (int i = 0; i < 500; ++i) {
        w.start_mission();
        ASSERT_LE(w.engine->total_chars.load(), static_cast<std::uint64_t>(pressed.load()));
    }
    // Make sure presses really overlapped the swaps before stopping the typist.
    while (pressed < 1000)
        std::this_thread::yield();
    typing = false;
    listener_thread.join();

    const std::uint64_t before = w.engine->total_chars.load();
    for (int i = 0; i < 25; ++i)
        win.probe->press(KeyEvent::character_key(U'k'));
    EXPECT_EQ(w.engine->total_chars.load(), before + 25);
    EXPECT_TRUE(w.mission_active);
}

} // namespace
