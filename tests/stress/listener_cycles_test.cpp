// The X11 listener started and stopped over and over while keys keep arriving: every cycle
// hears keys, no callback runs once stop() has returned, and no descriptor or thread is left
// behind. Memory leaks are the sanitizer build's part (LeakSanitizer runs at exit).
#include "platform/key_listener.h"
#include "support/xtest_keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

namespace qendral {
namespace {

using namespace std::chrono_literals;

std::size_t entries(const char* dir)
{
    const std::filesystem::directory_iterator it(dir);
    return static_cast<std::size_t>(std::distance(begin(it), end(it)));
}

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
    std::atomic<long> heard{0};
    std::atomic<bool> stopped{true};
    std::atomic<long> heard_after_stop{0};
    auto listener = make_key_listener([&](const KeyEvent&) {
        if (stopped)
            ++heard_after_stop;
        ++heard;
    });

    KeyRain rain;
    // Warm-up: the first connection loads Xlib's locale and keyboard tables for good.
    ASSERT_TRUE(listener->start());
    listener->stop();
    const std::size_t fds_before = entries("/proc/self/fd");
    const std::size_t threads_before = entries("/proc/self/task");

    constexpr int cycles = 200;
    int silent_cycles = 0;
    for (int i = 0; i < cycles; ++i) {
        const long before = heard;
        stopped = false;
        ASSERT_TRUE(listener->start()) << "cycle " << i;
        ASSERT_TRUE(listener->running());
        const auto give_up = std::chrono::steady_clock::now() + 2s;
        while (heard == before && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(100us);
        if (heard == before)
            ++silent_cycles;
        listener->stop();
        stopped = true;
        ASSERT_FALSE(listener->running());
        listener->stop(); // a second stop does nothing
    }

    // Keys go on arriving after the last stop; none may reach the callback.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(silent_cycles, 0) << "cycles in which no key was heard";
    EXPECT_EQ(heard_after_stop, 0);
    EXPECT_GE(heard, cycles);
    EXPECT_EQ(entries("/proc/self/fd"), fds_before) << "descriptors left open";
    EXPECT_EQ(entries("/proc/self/task"), threads_before) << "threads left running";
}

// Destroying a running listener stops it: its thread is gone and the callback, which may
// refer to things the owner is about to destroy, is never called again.
TEST(ListenerCycles, DestroyingRunningListenersWhileKeysArrive)
{
    KeyRain rain;
    const std::size_t fds_before = entries("/proc/self/fd");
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
    EXPECT_EQ(entries("/proc/self/fd"), fds_before);
}

} // namespace
} // namespace qendral
