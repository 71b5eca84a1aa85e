// The byte budget of one child's output: how much of the core's memory its
// messages hold while they were read but not yet handled. The reader thread
// takes a ticket per message and blocks while the budget is spent; the main
// loop drops the ticket once it has handled the message.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace brimtal::budget {

inline constexpr std::uint64_t LIMIT_BYTES = 16 * 1024 * 1024;

// What a message costs the core beyond what the decoded message holds on
// the heap while it waits: the two events that carry it (the one in the
// event channel and the one boxed inside it, each some 200 bytes with the
// allocator's header) and the channel's own room for its slot. Counting the
// wire bytes alone, a child writing its smallest messages (a page number,
// 7 bytes) as fast as its pipe takes them had some 2.4 million waiting,
// about a gigabyte, well within the budget; with this charge the budget is
// what they hold. The readers' static check ties the figure to the event's
// size.
inline constexpr std::uint64_t MESSAGE_CHARGE_BYTES = 512;

// A message's ticket: what the decoded message holds on the heap (its
// catalogue's held_bytes: texts, lists and what they hold in turn, as the
// allocator's blocks) and the charge of its carriers (saturating). Not its
// bytes on the wire: an empty text or a small number on the wire becomes a
// 32- or 40-byte element once decoded, so a list of them holds many times
// its frame, and the budget exists to bound the core's memory.
[[nodiscard]] constexpr std::uint64_t message_cost(std::uint64_t held_bytes)
{
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return held_bytes > most - MESSAGE_CHARGE_BYTES ? most : held_bytes + MESSAGE_CHARGE_BYTES;
}

class Ticket;

class Budget : public std::enable_shared_from_this<Budget> {
public:
    // Blocks until the budget allows n more bytes. Nothing in flight always
    // allows, so one oversize message passes alone.
    [[nodiscard]] Ticket take(std::uint64_t n);
    [[nodiscard]] std::uint64_t in_flight() const;

private:
    friend class Ticket;
    void give_back(std::uint64_t n);

    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::uint64_t m_in_flight = 0;
};

[[nodiscard]] std::shared_ptr<Budget> make_budget();

// A share of a budget; returns its bytes when dropped.
class Ticket {
public:
    Ticket() = default;
    Ticket(std::shared_ptr<Budget> budget, std::uint64_t bytes)
        : m_budget(std::move(budget))
        , m_bytes(bytes)
    {
    }
    Ticket(Ticket&& other) noexcept
        : m_budget(std::move(other.m_budget))
        , m_bytes(other.m_bytes)
    {
    }
    Ticket& operator=(Ticket&& other) noexcept
    {
        if (this != &other) {
            release();
            m_budget = std::move(other.m_budget);
            m_bytes = other.m_bytes;
        }
        return *this;
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { release(); }

    [[nodiscard]] std::uint64_t bytes() const { return m_bytes; }

private:
    void release()
    {
        if (m_budget) m_budget->give_back(m_bytes);
        m_budget.reset();
    }

    std::shared_ptr<Budget> m_budget;
    std::uint64_t m_bytes = 0;
};

} // namespace brimtal::budget
