// The life cycle every key listener's thread shares, over steps that record what they were
// asked to do and when.
#include "platform/listener_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qendral::ListenerThread;

// Steps whose listen() waits until woken or told to end on its own. Each step is written down,
// with the thread it ran on, and the checks a listener relies on are kept as it runs: prepare()
// never twice without a release() between, wake() never without a prepare() to answer.
class RecordedSteps final : public ListenerThread::Steps {
public:
    bool prepare_succeeds = true;
    bool begin_succeeds = true;

    ~RecordedSteps() { thread.stop(); }

    bool prepare() override
    {
        std::lock_guard lock(mutex_);
        note("prepare");
        if (prepared_)
            faults_.push_back("prepare() while prepared");
        prepared_ = true;
        woken_ = false;
        ended_ = false;
        caller_ = std::this_thread::get_id();
        return prepare_succeeds;
    }
    bool begin() override
    {
        std::lock_guard lock(mutex_);
        note("begin");
        if (std::this_thread::get_id() == caller_)
            faults_.push_back("begin() on the caller's thread");
        return begin_succeeds;
    }
    void listen() override
    {
        std::unique_lock lock(mutex_);
        note("listen");
        changed_.wait(lock, [this] { return woken_ || end_now_; });
        end_now_ = false;
        ended_ = true;
        changed_.notify_all();
    }
    void wake() override
    {
        std::lock_guard lock(mutex_);
        note("wake");
        if (!prepared_)
            faults_.push_back("wake() while released");
        woken_ = true;
        changed_.notify_all();
    }
    void release() override
    {
        std::lock_guard lock(mutex_);
        note("release");
        prepared_ = false;
    }

    // Makes listen() return as a listener's does once its source is gone, and waits until it has.
    bool end_on_its_own()
    {
        std::unique_lock lock(mutex_);
        end_now_ = true;
        changed_.notify_all();
        return changed_.wait_for(lock, 10s, [this] { return ended_; });
    }

    std::vector<std::string> steps()
    {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    std::vector<std::string> faults()
    {
        std::lock_guard lock(mutex_);
        return faults_;
    }
    void forget_steps()
    {
        std::lock_guard lock(mutex_);
        steps_.clear();
    }

    ListenerThread thread{*this};

private:
    void note(const char* step) { steps_.emplace_back(step); }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> steps_;
    std::vector<std::string> faults_;
    std::thread::id caller_;
    bool prepared_ = false;
    bool woken_ = false;
    bool end_now_ = false;
    bool ended_ = false;
};

using Steps = std::vector<std::string>;

TEST(ListenerThread, StartsListeningAndStopsByWakingTheThread)
{
    RecordedSteps s;
    EXPECT_FALSE(s.thread.running());
    ASSERT_TRUE(s.thread.start());
    EXPECT_TRUE(s.thread.running());
    EXPECT_TRUE(s.thread.start()) << "a second start() while running";
    s.thread.stop();
    EXPECT_FALSE(s.thread.running());
    // listen() may not have been reached when wake() comes: it must return all the same.
    Steps steps = s.steps();
    ASSERT_EQ(steps.size(), 5u);
    std::sort(steps.begin() + 2, steps.begin() + 4);
    EXPECT_EQ(steps, (Steps{"prepare", "begin", "listen", "wake", "release"}));
    s.thread.stop();
    EXPECT_EQ(s.steps().size(), 5u) << "a second stop() does nothing";
    EXPECT_EQ(s.faults(), Steps{});
}

TEST(ListenerThread, AFailedStartReleasesWhatWasPrepared)
{
    const struct {
        const char* what;
        bool prepare_succeeds;
        bool begin_succeeds;
        Steps steps;
    } cases[] = {
        {"prepare() fails", false, true, {"prepare", "release"}},
        {"begin() fails", true, false, {"prepare", "begin", "release"}},
    };
    for (const auto& c : cases) {
        RecordedSteps s;
        s.prepare_succeeds = c.prepare_succeeds;
        s.begin_succeeds = c.begin_succeeds;
        EXPECT_FALSE(s.thread.start()) << c.what;
        EXPECT_FALSE(s.thread.running()) << c.what;
        s.thread.stop();
        EXPECT_EQ(s.steps(), c.steps) << c.what << ": stop() after it has nothing to do";
        // The next start() begins afresh.
        s.prepare_succeeds = s.begin_succeeds = true;
        s.forget_steps();
        EXPECT_TRUE(s.thread.start()) << c.what;
        EXPECT_EQ(s.steps().front(), "prepare") << c.what;
        EXPECT_EQ(s.faults(), Steps{}) << c.what;
    }
}

TEST(ListenerThread, AThreadThatEndedOnItsOwnIsReleasedBeforeTheNextStart)
{
    RecordedSteps s;
    ASSERT_TRUE(s.thread.start());
    ASSERT_TRUE(s.end_on_its_own());
    // running() turns false just after listen() has returned.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (s.thread.running() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    EXPECT_FALSE(s.thread.running());
    s.forget_steps();
    ASSERT_TRUE(s.thread.start());
    EXPECT_TRUE(s.thread.running());
    const Steps steps = s.steps();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ((Steps{steps[0], steps[1], steps[2]}), (Steps{"release", "prepare", "begin"}));
    s.thread.stop();
    EXPECT_FALSE(s.thread.running());
    EXPECT_EQ(s.faults(), Steps{});
}

// start() and stop() from several threads at once: each start() prepares at most once, and
// every prepare() meets its release() before the next.
TEST(ListenerThread, StartsAndStopsFromManyThreadsAreTakenOneAtATime)
{
    RecordedSteps s;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&s, t] {
            for (int i = 0; i < 200; ++i) {
                if ((i + t) % 2)
                    s.thread.start();
                else
                    s.thread.stop();
            }
        });
    for (auto& c : callers)
        c.join();
    s.thread.stop();
    EXPECT_FALSE(s.thread.running());
    EXPECT_EQ(s.faults(), Steps{});
    const Steps steps = s.steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "release");
}

} // namespace
