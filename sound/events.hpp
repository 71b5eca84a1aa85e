// An unbounded channel of values between threads: any number of senders,
// one receiver. The channel closes for the receiver when every sender is
// gone, and for the senders when the receiver is gone.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sound::events {

template <typename T> struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_gone = false;
};

template <typename T> class Sender {
public:
    explicit Sender(std::shared_ptr<Queue<T>> queue)
        : m_queue(std::move(queue))
    {
        std::lock_guard lock(m_queue->mutex);
        ++m_queue->senders;
    }
    Sender(const Sender& other)
        : Sender(other.m_queue)
    {
    }
    Sender(Sender&&) = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender()
    {
        if (!m_queue) return;
        std::lock_guard lock(m_queue->mutex);
        if (--m_queue->senders == 0) m_queue->ready.notify_all();
    }

    // False when the receiver is gone.
    [[nodiscard]] bool send(T item)
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->receiver_gone) return false;
        m_queue->items.push_back(std::move(item));
        m_queue->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<Queue<T>> m_queue;
};

template <typename T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<Queue<T>> queue)
        : m_queue(std::move(queue))
    {
    }
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver()
    {
        if (!m_queue) return;
        std::lock_guard lock(m_queue->mutex);
        m_queue->receiver_gone = true;
        m_queue->items.clear();
    }

    // The next item, waiting without limit; none once every sender is gone
    // and nothing is left.
    [[nodiscard]] std::optional<T> receive()
    {
        std::unique_lock lock(m_queue->mutex);
        m_queue->ready.wait(lock, [this] { return !m_queue->items.empty() || m_queue->senders == 0; });
        if (m_queue->items.empty()) return std::nullopt;
        T item = std::move(m_queue->items.front());
        m_queue->items.pop_front();
        return item;
    }

private:
    std::shared_ptr<Queue<T>> m_queue;
};

template <typename T> std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto queue = std::make_shared<Queue<T>>();
    return { Sender<T>(queue), Receiver<T>(queue) };
}

} // namespace sound::events
