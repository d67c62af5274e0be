#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace qendral::testing {

// Runs `work` on a thread of its own and waits up to `limit` for it to return. A call that never
// returns (a listener whose thread is stuck for good) can be neither joined nor left behind
// safely, so the test process says which call hung and ends at once: the run fails instead of
// hanging until CTest's time-out.
inline void finishes_within(std::chrono::milliseconds limit, const char* what, std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([done, work = std::move(work)] {
        work();
        done->set_value();
    }).detach();
    if (finished.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not return within %lld ms\n", what, static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    finished.get();
}

} // namespace qendral::testing
