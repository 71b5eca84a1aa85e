// The queue that hands events from threads to a loop: unbounded, so that a
// sending thread never waits for the loop; any number of senders, one
// receiver. A send fails once the receiver is gone. A receive waits, until
// a deadline when given one, and tells a time-out from the last sender
// going away; what was sent before is received first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brimtal_base::event_queue {

enum class ReceiveError : std::uint8_t { TimedOut, Disconnected };

template <typename T> struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiving = true;
};

// One sender; a copy is another, counted apart. A moved-from sender (and a
// copy of one) sends nothing and does not count.
template <typename T> class Sender {
public:
    explicit Sender(std::shared_ptr<State<T>> state)
        : m_state(std::move(state))
    {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    Sender(const Sender& other)
        : Sender(other.m_state)
    {
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender()
    {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            --m_state->senders;
        }
        m_state->ready.notify_all();
    }

    // False when the receiver is gone or this sender was moved from; the
    // item is dropped.
    [[nodiscard]] bool send(T item) const
    {
        if (!m_state) return false;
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
    Receiver(Receiver&& other) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver()
    {
        if (!m_state) return;
        std::deque<T> left;
        std::lock_guard lock(m_state->mutex);
        m_state->receiving = false;
        left.swap(m_state->items); // freed once the lock is released
    }

    // The next item; TimedOut once the deadline has passed with none (at
    // once for a deadline in the past); Disconnected once every sender is
    // gone and nothing is left. Without a deadline it waits for either.
    [[nodiscard]] std::expected<T, ReceiveError> receive(
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
    {
        std::unique_lock lock(m_state->mutex);
        while (m_state->items.empty()) {
            if (m_state->senders == 0) return std::unexpected(ReceiveError::Disconnected);
            if (!deadline) {
                m_state->ready.wait(lock);
            } else if (m_state->ready.wait_until(lock, *deadline) == std::cv_status::timeout
                       && m_state->items.empty()) {
                return std::unexpected(
                    m_state->senders == 0 ? ReceiveError::Disconnected : ReceiveError::TimedOut);
            }
        }
        T item = std::move(m_state->items.front());
        m_state->items.pop_front();
        return item;
    }

private:
    std::shared_ptr<State<T>> m_state;
};

template <typename T> struct Queue {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <typename T> [[nodiscard]] Queue<T> make()
{
    auto state = std::make_shared<State<T>>();
    return { Sender<T>(state), Receiver<T>(std::move(state)) };
}

} // namespace brimtal_base::event_queue
