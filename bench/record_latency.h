#pragma once

// What the input-device benchmarks share: the latency from a record written into a fixture
// node to on_press, and the figures /proc keeps of a thread or a process.

#include "platform/key_listener.h"
#include "support/input_device_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qendral::bench {

inline double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The threads of this process, by id.
inline std::set<std::string> threads()
{
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// A field of /proc/WHAT/status ("self/task/TID", a pid) as a number: the first on its line.
inline long status_field(const std::string& what, const std::string& field)
{
    std::ifstream status("/proc/" + what + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// When on_press last ran, and how often: the listener's callback writes, the benchmark reads.
struct PressClock {
    std::atomic<long> seen{0};
    std::chrono::steady_clock::time_point called;

    KeyListener::Callback callback()
    {
        return [this](const KeyEvent&) {
            called = std::chrono::steady_clock::now();
            seen.fetch_add(1, std::memory_order_release);
        };
    }
};

// 2,000 presses written into `keyboard` a millisecond apart, each timed until on_press ran; the
// median, p99 and maximum go into the state's counters.
inline void measure_record_to_on_press(benchmark::State& state, PressClock& clock, testing::DeviceWriter& keyboard)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const std::vector<input_event> press = {testing::DeviceWriter::record(EV_KEY, KEY_A, 1),
                                            testing::DeviceWriter::record(EV_SYN, SYN_REPORT, 0)};
    const std::vector<input_event> release = {testing::DeviceWriter::record(EV_KEY, KEY_A, 0),
                                              testing::DeviceWriter::record(EV_SYN, SYN_REPORT, 0)};
    constexpr int count = 2000;
    std::vector<double> latency;
    long lost = 0;
    for (auto _ : state) {
        latency.clear();
        for (int i = 0; i < count; ++i) {
            const long before = clock.seen.load(std::memory_order_acquire);
            const auto written = Clock::now();
            keyboard.write_records(press);
            while (clock.seen.load(std::memory_order_acquire) == before && Clock::now() < written + 1s)
                std::this_thread::yield();
            if (clock.seen.load(std::memory_order_acquire) == before) {
                ++lost;
                continue;
            }
            latency.push_back(std::chrono::duration<double, std::micro>(clock.called - written).count());
            keyboard.write_records(release);
            std::this_thread::sleep_for(1ms);
        }
    }
    if (latency.empty()) {
        state.SkipWithError("no key arrived");
        return;
    }
    state.counters["keys"] = static_cast<double>(latency.size());
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["median_us"] = quantile(latency, 0.5);
    state.counters["p99_us"] = quantile(latency, 0.99);
    state.counters["max_us"] = quantile(latency, 1.0);
}

} // namespace qendral::bench
