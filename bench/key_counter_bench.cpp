// The key counter helper's path, over its test build and fixture folders (a sysfs description
// and a FIFO in place of the keyboard's node), with logind's seat0 state in a /run of the
// benchmark's own (it takes root). Four figures, beside input_device_bench's in-process ones:
// - latency from an input_event record written into the node to on_press, through the helper
//   and its pipe, over 2,000 keys a millisecond apart (goal: median under 0.1 ms, p99 under 2 ms);
// - time from logind's seat0 state naming another user (from the writing of the new file, which
//   is renamed into place as logind does) to the helper having closed the keyboard, over 200
//   switches away and back (goal: the longest under 5 ms);
// - wake-ups in 10 s without a key, of the helper process and of the listener's thread that
//   reads it: voluntary context switches from /proc (goal: none);
// - the helper's resident memory (goal: under 2 MB), with its private part (RssAnon) and its
//   proportional share of the pages it shares with other processes (Pss, from smaps_rollup).
#include "platform/evdev/key_counter_listener.h"
#include "record_latency.h"
#include "support/seat_fixture.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qendral::testing {
const char* seat_fixture_unavailable = nullptr;
} // namespace qendral::testing

namespace {

using namespace std::chrono_literals;
using qendral::testing::DeviceWriter;
using qendral::testing::InputDeviceFixture;
namespace bench = qendral::bench;

// A field of /proc/PID/smaps_rollup, in kB.
long rollup_field(const std::string& pid, const std::string& field)
{
    std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The pid of this process's child running the helper's test build.
std::string helper_pid()
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        std::error_code ec;
        if (pid.find_first_not_of("0123456789") == std::string::npos
            && std::filesystem::read_symlink(entry.path() / "exe", ec) == QENDRAL_COUNTER_FIXTURE_BUILD
            && bench::status_field(pid, "PPid") == getpid())
            return pid;
    }
    return {};
}

struct HelperFixture {
    InputDeviceFixture devices;
    HelperFixture()
    {
        devices.add("event3", InputDeviceFixture::Kind::keyboard);
        qendral::testing::set_seat0_active(getuid());
    }
    ~HelperFixture() { qendral::testing::set_seat0_active(std::nullopt); }
    qendral::evdev::CounterCommand command() const { return {QENDRAL_COUNTER_FIXTURE_BUILD, {devices.root()}}; }
};

void BM_helper_record_to_on_press(benchmark::State& state)
{
    if (qendral::testing::seat_fixture_unavailable) {
        state.SkipWithError(qendral::testing::seat_fixture_unavailable);
        return;
    }
    HelperFixture fixture;
    bench::PressClock clock;
    auto listener = qendral::evdev::make_key_counter_listener(clock.callback(), fixture.command());
    if (!listener->start()) {
        state.SkipWithError("the helper did not start on the fixture");
        return;
    }
    auto keyboard = qendral::testing::writer_within(fixture.devices.node("event3"), 1s);
    bench::measure_record_to_on_press(state, clock, *keyboard);
    listener->stop();
}
BENCHMARK(BM_helper_record_to_on_press)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_helper_seat_switch_to_close(benchmark::State& state)
{
    if (qendral::testing::seat_fixture_unavailable) {
        state.SkipWithError(qendral::testing::seat_fixture_unavailable);
        return;
    }
    using Clock = std::chrono::steady_clock;
    constexpr uid_t another_user = 4242;
    constexpr int switches = 200;
    HelperFixture fixture;
    auto listener = qendral::evdev::make_key_counter_listener([](const qendral::KeyEvent&) {}, fixture.command());
    if (!listener->start()) {
        state.SkipWithError("the helper did not start on the fixture");
        return;
    }
    // The writer stays open throughout: a FIFO's writing end reports POLLERR once no reader is
    // left, which is the moment the helper closed the keyboard.
    auto keyboard = qendral::testing::writer_within(fixture.devices.node("event3"), 1s);
    std::vector<double> close_ms;
    for (auto _ : state) {
        close_ms.clear();
        for (int i = 0; i < switches && keyboard->is_open(); ++i) {
            const auto switched = Clock::now();
            qendral::testing::set_seat0_active(another_user);
            pollfd p{keyboard->fd(), 0, 0};
            if (poll(&p, 1, 1000) != 1 || !(p.revents & POLLERR))
                break;
            close_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - switched).count());
            qendral::testing::set_seat0_active(getuid());
            // Read again: a new writer opens once the helper has opened the node anew.
            auto reopened = qendral::testing::writer_within(fixture.devices.node("event3"), 1s);
            if (!reopened->is_open())
                break;
        }
    }
    listener->stop();
    if (close_ms.size() < switches) {
        state.SkipWithError("the helper did not follow every switch");
        return;
    }
    state.counters["switches"] = static_cast<double>(close_ms.size());
    state.counters["close_median_ms"] = bench::quantile(close_ms, 0.5);
    state.counters["close_max_ms"] = bench::quantile(close_ms, 1.0);
}
BENCHMARK(BM_helper_seat_switch_to_close)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_helper_idle_10s(benchmark::State& state)
{
    if (qendral::testing::seat_fixture_unavailable) {
        state.SkipWithError(qendral::testing::seat_fixture_unavailable);
        return;
    }
    HelperFixture fixture;
    auto listener = qendral::evdev::make_key_counter_listener([](const qendral::KeyEvent&) {}, fixture.command());
    const auto before = bench::threads();
    if (!listener->start()) {
        state.SkipWithError("the helper did not start on the fixture");
        return;
    }
    std::string tid;
    for (const std::string& id : bench::threads())
        if (!before.count(id))
            tid = id;
    const std::string pid = helper_pid();
    DeviceWriter keyboard(fixture.devices.node("event3")); // a keyboard plugged in, nobody typing
    std::this_thread::sleep_for(200ms);                    // both settle into poll()
    long helper_wakeups = 0, thread_wakeups = 0, rss_kib = 0, anon_kib = 0, pss_kib = 0;
    for (auto _ : state) {
        const long helper_start = bench::status_field(pid, "voluntary_ctxt_switches");
        const long thread_start = bench::status_field("self/task/" + tid, "voluntary_ctxt_switches");
        std::this_thread::sleep_for(10s);
        helper_wakeups = bench::status_field(pid, "voluntary_ctxt_switches") - helper_start;
        thread_wakeups = bench::status_field("self/task/" + tid, "voluntary_ctxt_switches") - thread_start;
        rss_kib = bench::status_field(pid, "VmRSS");
        anon_kib = bench::status_field(pid, "RssAnon");
        pss_kib = rollup_field(pid, "Pss");
    }
    listener->stop();
    if (tid.empty() || pid.empty()) {
        state.SkipWithError("the helper or the listener's thread was not found");
        return;
    }
    state.counters["helper_wakeups"] = static_cast<double>(helper_wakeups);
    state.counters["thread_wakeups"] = static_cast<double>(thread_wakeups);
    state.counters["helper_rss_kib"] = static_cast<double>(rss_kib);
    state.counters["helper_anon_kib"] = static_cast<double>(anon_kib);
    state.counters["helper_pss_kib"] = static_cast<double>(pss_kib);
}
BENCHMARK(BM_helper_idle_10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qendral::testing::seat_fixture_unavailable = qendral::testing::enter_private_run();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
