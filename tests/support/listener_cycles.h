#pragma once

// Starting and stopping a key listener over and over while the test keeps keys arriving, and
// counting this process's descriptors and threads around it.

#include "engine/key_event.h"
#include "platform/key_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

namespace qendral::testing {

// The entries of a /proc folder: /proc/self/fd for descriptors, /proc/self/task for threads.
inline std::size_t proc_entries(const char* dir)
{
    const std::filesystem::directory_iterator it(dir);
    return static_cast<std::size_t>(std::distance(begin(it), end(it)));
}

// This process's open descriptors and running threads.
struct ProcessHandles {
    std::size_t descriptors = 0;
    std::size_t threads = 0;

    static ProcessHandles now() { return {proc_entries("/proc/self/fd"), proc_entries("/proc/self/task")}; }
    // now(), once the thread count is back to `before`'s or `limit` has passed: a joined
    // thread's /proc entry can outlive the join by a moment.
    static ProcessHandles settled(const ProcessHandles& before,
                                  std::chrono::milliseconds limit = std::chrono::seconds(1))
    {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (proc_entries("/proc/self/task") != before.threads && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return now();
    }
};

// Counts the keys a listener made with callback() hears, and those it hears while stopped.
class StartStopCycles {
public:
    struct Result {
        int cycles = 0;        // cycles run to their end
        int silent_cycles = 0; // cycles in which no key arrived within the wait
    };

    KeyListener::Callback callback()
    {
        return [this](const KeyEvent&) {
            if (stopped_)
                ++heard_after_stop_;
            ++heard_;
        };
    }

    // One start and stop, whose keys are not counted as heard after stop (the first start
    // loads what a listener keeps for good). False when start() fails. Returns once the
    // stopped thread's /proc entry is gone too, so that counts taken next are not one high.
    bool warm_up(KeyListener& listener)
    {
        const ProcessHandles idle = ProcessHandles::now();
        stopped_ = false;
        const bool started = listener.start();
        listener.stop();
        stopped_ = true;
        ProcessHandles::settled(idle);
        return started;
    }

    // `cycles` times: start() succeeds and the listener runs, a key arrives within `wait`, and
    // stop() leaves it stopped (a second stop() does nothing). A start or stop that fails is
    // reported with its cycle and ends the run.
    Result run(KeyListener& listener, int cycles, std::chrono::milliseconds wait = std::chrono::seconds(2))
    {
        Result r;
        for (int i = 0; i < cycles; ++i) {
            const long before = heard_;
            stopped_ = false;
            if (!listener.start() || !listener.running()) {
                ADD_FAILURE() << "cycle " << i << ": the listener did not start";
                break;
            }
            const auto give_up = std::chrono::steady_clock::now() + wait;
            while (heard_ == before && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            r.silent_cycles += heard_ == before;
            listener.stop();
            stopped_ = true;
            if (listener.running()) {
                ADD_FAILURE() << "cycle " << i << ": the listener still runs after stop()";
                break;
            }
            listener.stop();
            ++r.cycles;
        }
        stopped_ = true;
        return r;
    }

    // The checks every cycle test ends with: `cycles` cycles ran, each heard keys, none was
    // heard after a stop, and the descriptors and threads are those counted in `before`.
    void expect_clean_run(const Result& result, int cycles, const ProcessHandles& before) const
    {
        ASSERT_EQ(result.cycles, cycles);
        EXPECT_EQ(result.silent_cycles, 0) << "cycles in which no key was heard";
        EXPECT_EQ(heard_after_stop(), 0);
        const ProcessHandles after = ProcessHandles::settled(before);
        EXPECT_EQ(after.descriptors, before.descriptors) << "descriptors left open";
        EXPECT_EQ(after.threads, before.threads) << "threads left running";
    }

    long heard() const { return heard_; }
    long heard_after_stop() const { return heard_after_stop_; }

private:
    std::atomic<long> heard_{0};
    std::atomic<long> heard_after_stop_{0};
    std::atomic<bool> stopped_{true};
};

} // namespace qendral::testing
