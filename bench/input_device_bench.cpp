// The input-device listener over fixture folders (a sysfs description and a FIFO in place of
// the keyboard's node). Two figures:
// - latency from an input_event record written into the node to on_press, over 2,000 keys a
//   millisecond apart (goal: median under 0.5 ms, p99 under 2 ms);
// - how often the idle listener's thread wakes in 10 s without a key: its voluntary context
//   switches from /proc/self/task/TID/status (goal: at most 1).
#include "platform/evdev/input_device_listener.h"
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

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using qendral::testing::DeviceWriter;
using qendral::testing::InputDeviceFixture;

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

std::set<std::string> threads()
{
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

long voluntary_switches(const std::string& tid)
{
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

void BM_record_to_on_press(benchmark::State& state)
{
    InputDeviceFixture fixture;
    fixture.add("event3", InputDeviceFixture::Kind::keyboard);
    std::atomic<long> seen{0};
    Clock::time_point called;
    auto listener = qendral::evdev::make_input_device_listener(
        [&](const qendral::KeyEvent&) {
            called = Clock::now();
            seen.fetch_add(1, std::memory_order_release);
        },
        {fixture.sysfs(), fixture.devices()});
    if (!listener->start()) {
        state.SkipWithError("the listener did not start on the fixture");
        return;
    }
    DeviceWriter keyboard(fixture.node("event3"));
    const std::vector<input_event> press = {DeviceWriter::record(EV_KEY, KEY_A, 1),
                                            DeviceWriter::record(EV_SYN, SYN_REPORT, 0)};
    const std::vector<input_event> release = {DeviceWriter::record(EV_KEY, KEY_A, 0),
                                              DeviceWriter::record(EV_SYN, SYN_REPORT, 0)};
    constexpr int count = 2000;
    std::vector<double> latency;
    long lost = 0;
    for (auto _ : state) {
        latency.clear();
        for (int i = 0; i < count; ++i) {
            const long before = seen.load(std::memory_order_acquire);
            const auto written = Clock::now();
            keyboard.write_records(press);
            while (seen.load(std::memory_order_acquire) == before && Clock::now() < written + 1s)
                std::this_thread::yield();
            if (seen.load(std::memory_order_acquire) == before) {
                ++lost;
                continue;
            }
            latency.push_back(std::chrono::duration<double, std::micro>(called - written).count());
            keyboard.write_records(release);
            std::this_thread::sleep_for(1ms);
        }
    }
    listener->stop();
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
BENCHMARK(BM_record_to_on_press)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_idle_thread_wakeups_10s(benchmark::State& state)
{
    InputDeviceFixture fixture;
    fixture.add("event3", InputDeviceFixture::Kind::keyboard);
    auto listener = qendral::evdev::make_input_device_listener([](const qendral::KeyEvent&) {},
                                                               {fixture.sysfs(), fixture.devices()});
    const auto before = threads();
    if (!listener->start()) {
        state.SkipWithError("the listener did not start on the fixture");
        return;
    }
    std::string tid;
    for (const std::string& id : threads())
        if (!before.count(id))
            tid = id;
    DeviceWriter keyboard(fixture.node("event3")); // a keyboard plugged in, nobody typing
    std::this_thread::sleep_for(200ms);            // the thread settles into poll()
    long wakeups = 0;
    for (auto _ : state) {
        const long start = voluntary_switches(tid);
        std::this_thread::sleep_for(10s);
        wakeups = voluntary_switches(tid) - start;
    }
    listener->stop();
    if (tid.empty()) {
        state.SkipWithError("the listener's thread was not found");
        return;
    }
    state.counters["wakeups"] = static_cast<double>(wakeups);
}
BENCHMARK(BM_idle_thread_wakeups_10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
