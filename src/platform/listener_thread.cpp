#include "platform/listener_thread.h"

#include <future>

namespace qendral {

bool ListenerThread::start()
{
    std::lock_guard lock(control_mutex_);
    if (running_)
        return true;
    if (thread_.joinable()) { // it ended on its own
        thread_.join();
        steps_.release();
    }
    if (!steps_.prepare()) {
        steps_.release();
        return false;
    }
    std::promise<bool> began;
    auto answer = began.get_future();
    thread_ = std::thread([this, began = std::move(began)]() mutable {
        if (!steps_.begin()) {
            began.set_value(false);
            return;
        }
        // Set here rather than by start(): a listen() that ends at once then leaves it false.
        running_ = true;
        began.set_value(true);
        steps_.listen();
        running_ = false;
    });
    if (!answer.get()) {
        thread_.join();
        steps_.release();
        return false;
    }
    return true;
}

void ListenerThread::stop()
{
    std::lock_guard lock(control_mutex_);
    if (!thread_.joinable())
        return;
    steps_.wake();
    thread_.join();
    steps_.release();
    running_ = false;
}

} // namespace qendral
