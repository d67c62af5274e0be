#pragma once

// The thread a key listener listens on, and the life cycle every listener gives it: start() and
// stop() one at a time, from any thread but the listener's own; a thread that ended on its own
// (its source gone) is joined, and what it held released, before the next start; stop() wakes
// the thread, so that it never waits for another key, and returns once it is joined.

#include <atomic>
#include <mutex>
#include <thread>

namespace qendral {

class ListenerThread {
public:
    // What a listener does at each step of the life cycle.
    class Steps {
    public:
        // On the thread that calls start(), before the listener's thread exists: its wake-up
        // and its sources. False fails start().
        virtual bool prepare() = 0;
        // First on the listener's thread, while start() waits for it: what must belong to that
        // thread. False fails start() and ends the thread.
        virtual bool begin() { return true; }
        // On the listener's thread: returns once wake() was called, or on its own.
        virtual void listen() = 0;
        // From stop(), while listen() runs or is about to: makes listen() return.
        virtual void wake() = 0;
        // Once the listener's thread is joined, and after a prepare() or a begin() that failed:
        // releases whatever prepare() and the thread left. Again is harmless.
        virtual void release() = 0;

    protected:
        ~Steps() = default;
    };

    explicit ListenerThread(Steps& steps) : steps_(steps) {}
    ListenerThread(const ListenerThread&) = delete;
    ListenerThread& operator=(const ListenerThread&) = delete;
    // The owner stops it first: its steps are gone by the time this runs.
    ~ListenerThread() = default;

    // True once begin() succeeded, and when already running.
    bool start();
    // Harmless when not running, or after the thread ended on its own.
    void stop();
    // From begin() succeeding until listen() returns.
    bool running() const { return running_.load(); }

private:
    Steps& steps_;
    std::mutex control_mutex_; // serialises start() and stop()
    std::thread thread_;
    std::atomic<bool> running_{false};
};

} // namespace qendral
