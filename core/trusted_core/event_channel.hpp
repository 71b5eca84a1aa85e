// The core's event channel: unbounded, many senders, one receiver. A send
// fails once the receiver is gone; a receive waits until a deadline and
// tells a time-out from the last sender going away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>

namespace brimtal::trusted_core::channel {

enum class ReceiveError : std::uint8_t { TimedOut, Disconnected };

template <typename T> struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiving = true;
};

template <typename T> class Sender {
public:
    explicit Sender(std::shared_ptr<State<T>> state)
        : m_state(std::move(state))
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    Sender(const Sender& other)
        : Sender(other.m_state)
    {
    }
    Sender& operator=(const Sender&) = delete;
    ~Sender()
    {
        {
            std::lock_guard lock(m_state->mutex);
            --m_state->senders;
        }
        m_state->ready.notify_all();
    }

    // False when the receiver is gone; the item is dropped.
    [[nodiscard]] bool send(T item) const
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiving) return false;
            m_state->items.push_back(std::move(item));
        }
        m_state->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<State<T>> m_state;
};

template <typename T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<State<T>> state)
        : m_state(std::move(state))
    {
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver()
    {
        std::deque<T> left;
        std::lock_guard lock(m_state->mutex);
        m_state->receiving = false;
        left.swap(m_state->items); // freed once the lock is released
    }

    [[nodiscard]] std::expected<T, ReceiveError> receive(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_state->mutex);
        while (m_state->items.empty()) {
            if (m_state->senders == 0) return std::unexpected(ReceiveError::Disconnected);
            if (m_state->ready.wait_until(lock, deadline) == std::cv_status::timeout
                && m_state->items.empty())
                return std::unexpected(
                    m_state->senders == 0 ? ReceiveError::Disconnected : ReceiveError::TimedOut);
        }
        T item = std::move(m_state->items.front());
        m_state->items.pop_front();
        return item;
    }

private:
    std::shared_ptr<State<T>> m_state;
};

template <typename T> struct Pair {
    std::shared_ptr<Sender<T>> sender;
    std::unique_ptr<Receiver<T>> receiver;
};

template <typename T> [[nodiscard]] Pair<T> make()
{
    auto state = std::make_shared<State<T>>();
    return { std::make_shared<Sender<T>>(state), std::make_unique<Receiver<T>>(state) };
}

} // namespace brimtal::trusted_core::channel
