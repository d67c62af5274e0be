// The input-device listener over fixture folders (a sysfs description and a FIFO in place of
// the keyboard's node). Two figures:
// - latency from an input_event record written into the node to on_press, over 2,000 keys a
//   millisecond apart (goal: median under 0.5 ms, p99 under 2 ms);
// - how often the idle listener's thread wakes in 10 s without a key: its voluntary context
//   switches from /proc/self/task/TID/status (goal: at most 1).
#include "platform/evdev/input_device_listener.h"
#include "record_latency.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qendral::testing::DeviceWriter;
using qendral::testing::InputDeviceFixture;
namespace bench = qendral::bench;

void BM_record_to_on_press(benchmark::State& state)
{
    InputDeviceFixture fixture;
    fixture.add("event3", InputDeviceFixture::Kind::keyboard);
    bench::PressClock clock;
    auto listener = qendral::evdev::make_input_device_listener(clock.callback(), {fixture.sysfs(), fixture.devices()});
    if (!listener->start()) {
        state.SkipWithError("the listener did not start on the fixture");
        return;
    }
    DeviceWriter keyboard(fixture.node("event3"));
    bench::measure_record_to_on_press(state, clock, keyboard);
    listener->stop();
}
BENCHMARK(BM_record_to_on_press)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_idle_thread_wakeups_10s(benchmark::State& state)
{
    InputDeviceFixture fixture;
    fixture.add("event3", InputDeviceFixture::Kind::keyboard);
    auto listener = qendral::evdev::make_input_device_listener([](const qendral::KeyEvent&) {},
                                                               {fixture.sysfs(), fixture.devices()});
    const auto before = bench::threads();
    if (!listener->start()) {
        state.SkipWithError("the listener did not start on the fixture");
        return;
    }
    std::string tid;
    for (const std::string& id : bench::threads())
        if (!before.count(id))
            tid = id;
    DeviceWriter keyboard(fixture.node("event3")); // a keyboard plugged in, nobody typing
    std::this_thread::sleep_for(200ms);            // the thread settles into poll()
    long wakeups = 0;
    for (auto _ : state) {
        const long start = bench::status_field("self/task/" + tid, "voluntary_ctxt_switches");
        std::this_thread::sleep_for(10s);
        wakeups = bench::status_field("self/task/" + tid, "voluntary_ctxt_switches") - start;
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
