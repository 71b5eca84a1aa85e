// The owner of the launcher's threads: each is asked to end and waited for,
// all together within one bound; one that does not end in time is left
// behind, and the owner's end does not wait for it.
#include "core/launcher/threads.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace launcher_threads_test {

namespace {

using namespace brimtal::launcher::threads;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A thread's work that waits until it is asked to end, or, when `deaf`,
// for the test's own word (a call into a library that never returns).
struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;
    bool ended = false;
    pid_t thread = 0; // the kernel's id of the thread that waits

    void wait(bool deaf)
    {
        std::unique_lock held(mutex);
        thread = ::gettid();
        changed.wait(held, [&] { return released || (!deaf && asked); });
        ended = true;
        changed.notify_all();
    }
    void ask()
    {
        const std::lock_guard held(mutex);
        asked = true;
        changed.notify_all();
    }
    void release()
    {
        const std::lock_guard held(mutex);
        released = true;
        changed.notify_all();
    }
    // Waits until the work has returned and its thread is gone, at most
    // `limit`: whether it is.
    [[nodiscard]] bool wait_for_thread_end(std::chrono::seconds limit)
    {
        const auto until = Clock::now() + limit;
        pid_t ended_thread = 0;
        {
            std::unique_lock held(mutex);
            if (!changed.wait_until(held, until, [&] { return ended; })) return false;
            ended_thread = thread;
        }
        // The kernel lists a thread among the process's until it has ended.
        const std::string task = "/proc/self/task/" + std::to_string(ended_thread);
        while (std::filesystem::exists(task)) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST(LauncherThreads, EveryThreadIsAskedAndThoseThatDoNotEndInTimeAreLeftBehind)
{
    struct Case {
        const char* what;
        int listening; // threads that end when asked
        int deaf;      // threads that do not
        std::size_t left;
    };
    const Case cases[] {
        { "none", 0, 0, 0 },
        { "all end when asked", 3, 0, 0 },
        { "one held in a call", 2, 1, 1 },
        { "all held", 0, 2, 2 },
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<Waiter>> waiters;
        Owner owner;
        for (int i = 0; i < c.listening + c.deaf; ++i) {
            const bool deaf = i >= c.listening;
            auto waiter = std::make_shared<Waiter>();
            waiters.push_back(waiter);
            ASSERT_TRUE(owner.start([waiter, deaf] { waiter->wait(deaf); }, [waiter] { waiter->ask(); }));
        }
        EXPECT_EQ(owner.running(), static_cast<std::size_t>(c.listening + c.deaf)) << c.what;
        const auto before = Clock::now();
        EXPECT_EQ(owner.stop(200ms), c.left) << c.what;
        const auto took = Clock::now() - before;
        // The bound holds for the threads held; the others are not waited
        // for longer than they take.
        if (c.left == 0) {
            EXPECT_LT(took, 10s) << c.what;
        } else {
            EXPECT_GE(took, 200ms) << c.what;
        }
        for (int i = 0; i < c.listening; ++i)
            EXPECT_TRUE(waiters[static_cast<std::size_t>(i)]->ended) << c.what;
        EXPECT_EQ(owner.running(), 0u) << c.what;
        // No thread starts once the owner has ended.
        std::atomic<bool> ran = false;
        EXPECT_FALSE(owner.start([&ran] { ran = true; }));
        // The threads left behind still end well when their call returns,
        // before the test program does.
        for (const auto& waiter : waiters)
            waiter->release();
        for (const auto& waiter : waiters)
            EXPECT_TRUE(waiter->wait_for_thread_end(20s)) << c.what;
    }
}

// The threads of this process, as the kernel lists them.
std::size_t threads_now()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Threads that end by themselves are joined as new ones start, so that a
// long run of short waits (one per web page opened) holds nothing.
TEST(LauncherThreads, ThreadsThatEndedAreNotKept)
{
    Owner owner;
    const std::size_t before = threads_now();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(owner.start([] { }));
        const auto until = Clock::now() + 20s;
        while (owner.running() > 0 && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(owner.running(), 0u);
    // The last one is joined at the next start.
    EXPECT_LE(threads_now(), before + 1);
    EXPECT_EQ(owner.stop(END_LIMIT), 0u);
    EXPECT_LE(threads_now(), before);
}

} // namespace

} // namespace launcher_threads_test
