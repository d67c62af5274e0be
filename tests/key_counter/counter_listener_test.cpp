// The program's end of the key counter helper: the listener that starts the helper's test build
// over fixture folders and turns its bytes into key events.
#include "platform/evdev/key_counter_listener.h"
#include "support/input_device_fixture.h"
#include "support/key_recorder.h"
#include "support/listener_cycles.h"
#include "support/seat_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qendral::KeyEvent;
using qendral::testing::DeviceWriter;
using qendral::testing::InputDeviceFixture;
using qendral::testing::ProcessHandles;
using qendral::testing::set_seat0_active;
using qendral::testing::writer_within;
using Device = InputDeviceFixture::Kind;
using Kind = KeyEvent::Kind;

// Whether this process has a child left, running or not yet waited for.
bool has_children()
{
    return !(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

class CounterListener : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qendral::testing::seat_fixture_unavailable)
            GTEST_SKIP() << qendral::testing::seat_fixture_unavailable;
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(fixture.add("event3", Device::keyboard));
        set_seat0_active(getuid());
    }
    void TearDown() override { set_seat0_active(std::nullopt); }
    std::unique_ptr<qendral::KeyListener> make(qendral::KeyListener::Callback cb)
    {
        return qendral::evdev::make_key_counter_listener(std::move(cb),
                                                         {QENDRAL_COUNTER_FIXTURE_BUILD, {fixture.root()}});
    }

    InputDeviceFixture fixture;
    qendral::testing::KeyRecorder rec;
};

TEST_F(CounterListener, TheHelpersBytesBecomeKeyEventsWithoutAKeysIdentity)
{
    auto listener = make(rec.callback());
    ASSERT_TRUE(listener->start());
    EXPECT_TRUE(listener->running());
    auto keyboard = writer_within(fixture.node("event3"), 1s);
    ASSERT_TRUE(keyboard->is_open());
    for (unsigned short code : {KEY_Q, KEY_SPACE, KEY_BACKSPACE, KEY_ENTER, KEY_5})
        ASSERT_TRUE(keyboard->tap(code));
    const KeyEvent character = KeyEvent::character_key(KeyEvent::placeholder_character);
    EXPECT_EQ(rec.take(5),
              (std::vector<KeyEvent>{character, KeyEvent::named(Kind::space), KeyEvent::named(Kind::backspace),
                                     KeyEvent::named(Kind::other_named), character}));

    const auto before = std::chrono::steady_clock::now();
    listener->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(listener->running());
    EXPECT_FALSE(has_children()) << "the helper is left behind";
    EXPECT_FALSE(DeviceWriter(fixture.node("event3")).is_open()) << "the node is still read";
}

// A helper that ends on its own (here its device folders went) leaves the listener not running,
// so the window counts its own keys.
TEST_F(CounterListener, HelperThatEndsOnItsOwnLeavesTheListenerNotRunning)
{
    auto listener = make(rec.callback());
    ASSERT_TRUE(listener->start());
    std::filesystem::remove_all(fixture.root());
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (listener->running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(listener->running());
    listener->stop();
    EXPECT_FALSE(has_children());
}

// A helper that is not there, or that refuses to count, is a listener that does not start.
TEST_F(CounterListener, StartFailsWhenTheHelperIsMissingOrRefuses)
{
    struct Case {
        const char* what;
        qendral::evdev::CounterCommand command;
        std::optional<uid_t> seat;
    };
    const Case cases[] = {
        {"no helper installed", {"/nonexistent/qendral-key-counter", {}}, getuid()},
        {"no logind state", {QENDRAL_COUNTER_FIXTURE_BUILD, {fixture.root()}}, std::nullopt},
        {"no keyboard", {QENDRAL_COUNTER_FIXTURE_BUILD, {fixture.root() + "/elsewhere"}}, getuid()},
    };
    for (const Case& c : cases) {
        set_seat0_active(c.seat);
        auto listener = qendral::evdev::make_key_counter_listener(rec.callback(), c.command);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(listener->start()) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms) << c.what;
        EXPECT_FALSE(listener->running()) << c.what;
        EXPECT_FALSE(listener->input_access_denied()) << c.what;
        EXPECT_FALSE(has_children()) << c.what;
    }
}

// Started while another user's session is the active one on seat0, the helper says nothing, not
// even that it is ready: the listener runs all the same, reads no keyboard meanwhile, and counts
// once the seat is its user's.
TEST_F(CounterListener, StartedWhileTheSeatIsAnotherUsersItCountsOnceItIsItsUsers)
{
    set_seat0_active(getuid() + 4242);
    auto listener = make(rec.callback());
    ASSERT_TRUE(listener->start());
    EXPECT_TRUE(listener->running());
    EXPECT_FALSE(DeviceWriter(fixture.node("event3")).is_open()) << "a keyboard is read for another user";
    set_seat0_active(getuid());
    auto keyboard = writer_within(fixture.node("event3"), 2s);
    ASSERT_TRUE(keyboard->is_open()) << "the keyboard is not read once the seat is its user's";
    ASSERT_TRUE(keyboard->tap(KEY_SPACE));
    EXPECT_EQ(rec.take(1), (std::vector<KeyEvent>{KeyEvent::named(Kind::space)}));
    listener->stop();
    EXPECT_FALSE(has_children()) << "the helper is left behind";
}

// Started and stopped over and over while a writer keeps sending keys: every cycle hears keys,
// none arrives after stop() returns, and no helper, descriptor or thread is left behind.
TEST_F(CounterListener, TwoHundredStartStopCyclesWithKeysArriving)
{
    qendral::testing::StartStopCycles cycles;
    auto listener = make(cycles.callback());
    ASSERT_TRUE(cycles.warm_up(*listener));
    const ProcessHandles before = ProcessHandles::now();

    qendral::testing::StartStopCycles::Result result;
    {
        // Each helper is a process of its own: a node it read is opened anew for the next one.
        qendral::testing::NodeKeyRain rain(fixture.node("event3"), true);
        result = cycles.run(*listener, 200);
        std::this_thread::sleep_for(50ms); // keys go on arriving after the last stop
    }
    cycles.expect_clean_run(result, 200, before);
    EXPECT_FALSE(has_children()) << "helpers left behind";
}

} // namespace
