// Which listener the session gets: on Wayland the input devices or nothing, never X Record; on
// X11 X Record first, then the input devices.
#include "platform/linux/session_listener.h"
#include "support/fake_listener.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using qendral::testing::FakeListener;
using qendral::testing::ScopedEnv;

struct Case {
    const char* what;
    std::optional<std::string> wayland_display, session_type;
    bool x_record_starts, input_devices_start, helper_starts;
    bool devices_denied;  // the input devices refused for want of permission
    const char* expected; // "x_record", "input_devices", "helper" or "none"
    bool expected_denied = false;
};

TEST(SessionListener, ChoosesTheBackendBySessionType)
{
    const Case cases[] = {
        {"X11 session", std::nullopt, "x11", true, true, true, false, "x_record"},
        {"X11 without X Record", std::nullopt, "x11", false, true, true, false, "input_devices"},
        {"X11 without X Record or readable devices", std::nullopt, "x11", false, false, true, true, "helper"},
        {"X11 with none", std::nullopt, std::nullopt, false, false, false, false, "none"},
        {"Wayland by WAYLAND_DISPLAY", "wayland-0", std::nullopt, true, true, true, false, "input_devices"},
        {"Wayland by session type", std::nullopt, "wayland", true, true, true, false, "input_devices"},
        {"Wayland, devices refused: the helper", "wayland-0", "wayland", true, false, true, true, "helper"},
        {"Wayland, devices refused, no helper: not X Record", "wayland-0", "wayland", true, false, false, true, "none",
         true},
        {"Wayland, no keyboard, no helper", "wayland-0", "wayland", true, false, false, false, "none", false},
        {"empty WAYLAND_DISPLAY is not Wayland", "", "tty", true, true, true, false, "x_record"},
    };
    for (const Case& c : cases) {
        ScopedEnv display = c.wayland_display ? ScopedEnv("WAYLAND_DISPLAY", *c.wayland_display)
                                              : ScopedEnv("WAYLAND_DISPLAY", std::nullopt);
        ScopedEnv type = c.session_type ? ScopedEnv("XDG_SESSION_TYPE", *c.session_type)
                                        : ScopedEnv("XDG_SESSION_TYPE", std::nullopt);
        auto x = std::make_shared<FakeListener::Probe>();
        auto devices = std::make_shared<FakeListener::Probe>();
        auto helper = std::make_shared<FakeListener::Probe>();
        x->start_succeeds = c.x_record_starts;
        devices->start_succeeds = c.input_devices_start;
        devices->access_denied = c.devices_denied;
        helper->start_succeeds = c.helper_starts;
        const auto ignore = [](const qendral::KeyEvent&) {};
        auto listener = qendral::linux_session::make_session_listener(FakeListener::factory(x)(ignore),
                                                                      FakeListener::factory(devices)(ignore),
                                                                      FakeListener::factory(helper)(ignore));

        const bool started = listener->start();
        const std::string got = x->running         ? "x_record"
                                : devices->running ? "input_devices"
                                : helper->running  ? "helper"
                                                   : "none";
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(started, got != "none") << c.what;
        EXPECT_EQ(listener->running(), started) << c.what;
        EXPECT_EQ(listener->input_access_denied(), c.expected_denied) << c.what;
        listener->stop();
        EXPECT_FALSE(x->running || devices->running || helper->running) << c.what << ": stop reaches the backend";
        EXPECT_FALSE(listener->running()) << c.what;
    }
}

// A backend that stopped on its own (X server gone) is stopped before the next start(), which
// picks again.
TEST(SessionListener, StartAfterTheBackendStoppedOnItsOwnPicksAgain)
{
    ScopedEnv display("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv type("XDG_SESSION_TYPE", "x11");
    auto x = std::make_shared<FakeListener::Probe>();
    auto devices = std::make_shared<FakeListener::Probe>();
    auto helper = std::make_shared<FakeListener::Probe>();
    const auto ignore = [](const qendral::KeyEvent&) {};
    auto listener = qendral::linux_session::make_session_listener(FakeListener::factory(x)(ignore),
                                                                  FakeListener::factory(devices)(ignore),
                                                                  FakeListener::factory(helper)(ignore));
    ASSERT_TRUE(listener->start());
    ASSERT_TRUE(x->running);
    x->running = false;
    x->start_succeeds = false;
    EXPECT_FALSE(listener->running());
    ASSERT_TRUE(listener->start());
    EXPECT_EQ(x->stops, 1) << "the ended backend was not stopped first";
    EXPECT_TRUE(devices->running);
    listener->stop();
}

} // namespace
