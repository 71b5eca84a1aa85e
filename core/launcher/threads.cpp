/*
 * Runs work on threads that are joined when they end, or abandoned once a time limit passes. start
 * puts an Entry in a shared list, run_entry marks it ended under the mutex and signals, and a
 * later start or the final stop joins it. The owner and each running thread both hold the shared
 * state, so an abandoned thread can still record its end after the owner is gone.
 */
#include "core/launcher/threads.hpp"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <list>
#include <mutex>
#include <pthread.h>

namespace brimtal::launcher::threads {

// One thread: held by the owner's list and by the thread itself, so that a
// thread left behind still has where to say it ended.
struct Entry {
    pthread_t thread {};
    std::function<void()> work;
    std::function<void()> ask_to_end;
    bool ended = false;
};

struct Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<Entry>> entries;
    bool stopped = false;
};

namespace {

struct Start {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Entry> entry;
};

void* run_entry(void* argument)
{
    const std::unique_ptr<Start> start(static_cast<Start*>(argument));
    start->entry->work();
    // Cleared outside the lock and before the thread is marked ended, so the destructors of
    // captured objects have run by the time others see the end.
    start->entry->work = nullptr; // what the work holds goes with it
    const std::lock_guard held(start->shared->mutex);
    start->entry->ended = true;
    start->shared->changed.notify_all();
    return nullptr;
}

// Joins the threads that have ended and forgets them; under the lock.
void reap_ended(Shared& shared)
{
    std::erase_if(shared.entries, [](const std::shared_ptr<Entry>& entry) {
        // A flag seen set under the lock means the thread has already released the mutex, so the
        // join cannot deadlock and waits only for the thread's return.
        if (!entry->ended) return false;
        ::pthread_join(entry->thread, nullptr);
        return true;
    });
}

} // namespace

Owner::Owner()
    : m_shared(std::make_shared<Shared>())
{
}

Owner::~Owner()
{
    (void)stop(END_LIMIT);
}

std::expected<void, std::string> Owner::start(std::function<void()> work, std::function<void()> ask_to_end)
{
    const std::lock_guard held(m_shared->mutex);
    if (m_shared->stopped) return std::unexpected(std::string("the launcher is ending"));
    reap_ended(*m_shared);
    auto entry = std::make_shared<Entry>();
    entry->work = std::move(work);
    entry->ask_to_end = std::move(ask_to_end);
    auto start = std::make_unique<Start>(Start { m_shared, entry });
    sigset_t all;
    sigset_t before;
    // A new thread inherits its creator's signal mask, so everything is blocked across the
    // creation and the caller's own mask is restored afterwards, even on failure.
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    // The id is stored while the mutex is held, and the thread needs that mutex to mark itself
    // ended, so whoever joins it finds the id written.
    const int failed = ::pthread_create(&entry->thread, nullptr, run_entry, start.get());
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failed != 0) return std::unexpected(fmt::format("no thread can be started: {}", std::strerror(failed)));
    (void)start.release(); // the thread's now
    m_shared->entries.push_back(std::move(entry));
    return {};
}

std::size_t Owner::stop(std::chrono::milliseconds limit)
{
    std::vector<std::function<void()>> asks;
    {
        const std::lock_guard held(m_shared->mutex);
        m_shared->stopped = true;
        for (const auto& entry : m_shared->entries)
            if (!entry->ended && entry->ask_to_end) asks.push_back(entry->ask_to_end);
    }
    // Asked outside the lock: an ask may take locks of its own.
    for (const auto& ask : asks)
        ask();
    std::unique_lock held(m_shared->mutex);
    const auto all_ended = [&] {
        return std::ranges::all_of(m_shared->entries, [](const auto& entry) { return entry->ended; });
    };
    (void)m_shared->changed.wait_for(held, limit, all_ended);
    std::size_t left = 0;
    for (const auto& entry : m_shared->entries) {
        if (entry->ended) {
            ::pthread_join(entry->thread, nullptr);
            continue;
        }
        ::pthread_detach(entry->thread);
        ++left;
    }
    // With the list emptied, a second stop, such as the destructor's after an explicit one, has
    // nothing to join and returns 0.
    m_shared->entries.clear();
    return left;
}

std::size_t Owner::running() const
{
    const std::lock_guard held(m_shared->mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(m_shared->entries, [](const auto& entry) { return !entry->ended; }));
}

} // namespace brimtal::launcher::threads
