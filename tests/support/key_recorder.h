#pragma once

#include "engine/key_event.h"
#include "platform/key_listener.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace qendral::testing {

// Collects what a listener reports, from its thread.
struct KeyRecorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<KeyEvent> events;

    KeyListener::Callback callback()
    {
        return [this](const KeyEvent& e) {
            std::lock_guard lock(m);
            events.push_back(e);
            cv.notify_all();
        };
    }
    // What has arrived once there are `n` events, or when `limit` has passed.
    std::vector<KeyEvent> wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m);
        cv.wait_for(lock, limit, [&] { return events.size() >= n; });
        return events;
    }
    // The same, and forgets them.
    std::vector<KeyEvent> take(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        auto got = wait_for(n, limit);
        std::lock_guard lock(m);
        events.clear();
        return got;
    }
    std::size_t count()
    {
        std::lock_guard lock(m);
        return events.size();
    }
};

// Key events as [kind:code point] for failure messages.
inline std::string describe(const std::vector<KeyEvent>& events)
{
    std::string s;
    for (const KeyEvent& e : events)
        s += "[" + std::to_string(static_cast<int>(e.kind)) + ":"
             + (e.character ? std::to_string(static_cast<unsigned>(*e.character)) : std::string("-")) + "]";
    return s;
}

} // namespace qendral::testing
