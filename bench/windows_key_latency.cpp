// Key latency on Windows: from SendInput of a key press to the listener's on_press, through the
// real low-level keyboard hook. Each press is sent only after the one before has arrived, and
// its release after that, so no two are in flight. Prints the median and the 99th percentile in
// microseconds as one JSON object.
//
// usage: windows_key_latency [--presses N]   (500 unless told)
#include "platform/key_listener.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void send_key(WORD vk, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof(INPUT));
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    int presses = 500;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--presses") == 0)
            presses = std::max(1, std::atoi(argv[i + 1]));

    std::atomic<long long> arrived_ns{0};
    std::atomic<int> arrivals{0};
    auto listener = qendral::make_key_listener([&](const qendral::KeyEvent&) {
        arrived_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        arrivals.fetch_add(1, std::memory_order_release);
    });
    if (!listener->start()) {
        std::fprintf(stderr, "the keyboard hook did not start\n");
        return 1;
    }

    std::vector<double> micros;
    int lost = 0;
    for (int i = 0; i < presses; ++i) {
        const int before = arrivals.load(std::memory_order_acquire);
        const auto sent = Clock::now();
        send_key('A', false);
        const auto give_up = sent + std::chrono::seconds(1);
        while (arrivals.load(std::memory_order_acquire) == before && Clock::now() < give_up)
            std::this_thread::yield();
        if (arrivals.load(std::memory_order_acquire) == before)
            ++lost;
        else
            micros.push_back(
                static_cast<double>(arrived_ns.load(std::memory_order_relaxed) - sent.time_since_epoch().count())
                / 1000.0);
        send_key('A', true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    listener->stop();
    if (micros.empty()) {
        std::fprintf(stderr, "no key press arrived\n");
        return 1;
    }
    std::printf("{\"presses\": %d, \"lost\": %d, \"median_us\": %.1f, \"p99_us\": %.1f}\n", presses, lost,
                percentile(micros, 0.5), percentile(micros, 0.99));
    return lost == 0 ? 0 : 1;
}
