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
    bool x_record_starts, input_devices_start;
    const char* expected; // "x_record", "input_devices" or "none"
};

TEST(SessionListener, ChoosesTheBackendBySessionType)
{
    const Case cases[] = {
        {"X11 session", std::nullopt, "x11", true, true, "x_record"},
        {"X11 without X Record", std::nullopt, "x11", false, true, "input_devices"},
        {"X11 with neither", std::nullopt, std::nullopt, false, false, "none"},
        {"Wayland by WAYLAND_DISPLAY", "wayland-0", std::nullopt, true, true, "input_devices"},
        {"Wayland by session type", std::nullopt, "wayland", true, true, "input_devices"},
        {"Wayland, devices unreadable: not X Record", "wayland-0", "wayland", true, false, "none"},
        {"empty WAYLAND_DISPLAY is not Wayland", "", "tty", true, true, "x_record"},
    };
    for (const Case& c : cases) {
        ScopedEnv display = c.wayland_display ? ScopedEnv("WAYLAND_DISPLAY", *c.wayland_display)
                                              : ScopedEnv("WAYLAND_DISPLAY", std::nullopt);
        ScopedEnv type = c.session_type ? ScopedEnv("XDG_SESSION_TYPE", *c.session_type)
                                        : ScopedEnv("XDG_SESSION_TYPE", std::nullopt);
        auto x = std::make_shared<FakeListener::Probe>();
        auto devices = std::make_shared<FakeListener::Probe>();
        x->start_succeeds = c.x_record_starts;
        devices->start_succeeds = c.input_devices_start;
        auto listener = qendral::linux_session::make_session_listener(
            FakeListener::factory(x)([](const qendral::KeyEvent&) {}),
            FakeListener::factory(devices)([](const qendral::KeyEvent&) {}));

        const bool started = listener->start();
        const std::string got = x->running ? "x_record" : devices->running ? "input_devices" : "none";
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(started, got != "none") << c.what;
        EXPECT_EQ(listener->running(), started) << c.what;
        listener->stop();
        EXPECT_FALSE(x->running || devices->running) << c.what << ": stop reaches the backend";
        EXPECT_FALSE(listener->running()) << c.what;
    }
}

} // namespace
