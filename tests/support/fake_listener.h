#pragma once

#include "platform/key_listener.h"

#include <atomic>
#include <memory>

namespace qendral::testing {

// A key listener the test drives: it reports whatever the test presses, from the test's
// thread, and can be told to fail to start, like a desktop without a system-wide listener.
class FakeListener final : public KeyListener {
public:
    struct Probe {
        Callback on_press;
        bool start_succeeds = true;
        bool access_denied = false; // what input_access_denied() says after a failed start
        std::atomic<int> starts{0};
        std::atomic<int> stops{0};
        std::atomic<bool> running{false};
        void press(const KeyEvent& key) const { on_press(key); }
    };

    FakeListener(Callback cb, std::shared_ptr<Probe> probe) : probe_(std::move(probe))
    {
        probe_->on_press = std::move(cb);
    }
    bool start() override
    {
        ++probe_->starts;
        probe_->running = probe_->start_succeeds;
        return probe_->start_succeeds;
    }
    void stop() override
    {
        ++probe_->stops;
        probe_->running = false;
    }
    bool running() const override { return probe_->running; }
    bool input_access_denied() const override { return !probe_->running && probe_->access_denied; }

    // A make_listener for TerminalServices that hands out listeners reporting to `probe`.
    static auto factory(std::shared_ptr<Probe> probe)
    {
        return [probe](Callback cb) -> std::unique_ptr<KeyListener> {
            return std::make_unique<FakeListener>(std::move(cb), probe);
        };
    }

private:
    std::shared_ptr<Probe> probe_;
};

} // namespace qendral::testing
