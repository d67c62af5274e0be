// The X11 listener started and stopped over and over while keys keep arriving: every cycle
// hears keys, no callback runs once stop() has returned, and no descriptor or thread is left
// behind. Memory leaks are the sanitizer build's part (LeakSanitizer runs at exit).
#include "platform/key_listener.h"
#include "support/listener_cycles.h"
#include "support/xtest_keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace qendral {
namespace {

using namespace std::chrono_literals;
using testing::ProcessHandles;

// Taps a key every fraction of a millisecond on a connection of its own until destroyed.
class KeyRain {
public:
    KeyRain()
        : code(keys.keycode(0x61 /* XK_a */)), thread([this] {
              while (!done) {
                  keys.tap(code);
                  std::this_thread::sleep_for(200us);
              }
              keys.sync();
          })
    {
    }
    ~KeyRain()
    {
        done = true;
        thread.join();
    }

private:
    testing::XTestKeys keys;
    const unsigned code;
    std::atomic<bool> done{false};
    std::thread thread;
};

TEST(ListenerCycles, TwoHundredStartStopCyclesWithKeysArriving)
{
    testing::StartStopCycles cycles;
    auto listener = make_key_listener(cycles.callback());

    KeyRain rain;
    // Warm-up: the first connection loads Xlib's locale and keyboard tables for good.
    ASSERT_TRUE(cycles.warm_up(*listener));
    const ProcessHandles before = ProcessHandles::now();

    const auto result = cycles.run(*listener, 200);
    ASSERT_EQ(result.cycles, 200);

    // Keys go on arriving after the last stop; none may reach the callback.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(result.silent_cycles, 0) << "cycles in which no key was heard";
    EXPECT_EQ(cycles.heard_after_stop(), 0);
    EXPECT_GE(cycles.heard(), 200);
    const ProcessHandles after = ProcessHandles::settled(before);
    EXPECT_EQ(after.descriptors, before.descriptors) << "descriptors left open";
    EXPECT_EQ(after.threads, before.threads) << "threads left running";
}

// Keys arriving faster than the callback takes them pile up unread; stop() still returns
// promptly, and no key reaches the callback once it has.
TEST(ListenerCycles, StopReturnsWhileKeysArriveFasterThanTheyAreHandled)
{
    std::atomic<bool> stopped{false};
    std::atomic<long> heard{0}, heard_after_stop{0};
    auto listener = make_key_listener([&](const KeyEvent&) {
        heard_after_stop += stopped.load();
        ++heard;
        std::this_thread::sleep_for(2ms); // ten times the rain's interval
    });
    auto rain = std::make_unique<KeyRain>();
    ASSERT_TRUE(listener->start());
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (heard < 50 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(heard, 50) << "the listener heard too few keys to fall behind";

    auto stopping = std::async(std::launch::async, [&] {
        listener->stop();
        stopped = true;
    });
    const bool returned = stopping.wait_for(3s) == std::future_status::ready;
    // Ending the rain lets a stop() that waits for the keys to run out return, so the test ends.
    rain.reset();
    stopping.wait();
    EXPECT_TRUE(returned) << "stop() waited for the keys to stop arriving";
    EXPECT_FALSE(listener->running());
    EXPECT_EQ(heard_after_stop, 0);
}

// Destroying a running listener stops it: its thread is gone and the callback, which may
// refer to things the owner is about to destroy, is never called again.
TEST(ListenerCycles, DestroyingRunningListenersWhileKeysArrive)
{
    KeyRain rain;
    const std::size_t fds_before = testing::proc_entries("/proc/self/fd");
    std::atomic<bool> destroyed{false};
    std::atomic<long> heard_after_destroy{0};
    for (int i = 0; i < 50; ++i) {
        destroyed = false;
        auto listener = make_key_listener([&](const KeyEvent&) {
            if (destroyed)
                ++heard_after_destroy;
        });
        ASSERT_TRUE(listener->start());
        std::this_thread::sleep_for(1ms);
        listener.reset();
        destroyed = true;
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(heard_after_destroy, 0);
    EXPECT_EQ(testing::proc_entries("/proc/self/fd"), fds_before);
}

} // namespace
} // namespace qendral
