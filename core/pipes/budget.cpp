/*
 * Counts the bytes in flight under one mutex and holds takers on a condition variable until their
 * share fits; dropping a Ticket gives its bytes back and wakes them.
 */
#include "core/pipes/budget.hpp"

#include <limits>

namespace brimtal::budget {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    // Compares before adding, so a huge n cannot wrap round to a small sum that would fit the
    // limit.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

} // namespace

std::shared_ptr<Budget> make_budget()
{
    return std::make_shared<Budget>();
}

Ticket Budget::take(std::uint64_t n)
{
    std::unique_lock lock(m_mutex);
    // With 10 MiB in flight, 6 MiB more passes and 7 MiB waits.
    m_returned.wait(lock, [&] { return m_in_flight == 0 || saturating_add(m_in_flight, n) <= LIMIT_BYTES; });
    m_in_flight = saturating_add(m_in_flight, n);
    return Ticket(shared_from_this(), n);
}

std::optional<Ticket> Budget::take_within(std::uint64_t n, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    const bool room = m_returned.wait_for(
        lock, wait, [&] { return m_in_flight == 0 || saturating_add(m_in_flight, n) <= LIMIT_BYTES; });
    if (!room) return std::nullopt;
    m_in_flight = saturating_add(m_in_flight, n);
    return Ticket(shared_from_this(), n);
}

std::uint64_t Budget::in_flight() const
{
    std::lock_guard lock(m_mutex);
    return m_in_flight;
}

void Budget::give_back(std::uint64_t n)
{
    {
        std::lock_guard lock(m_mutex);
        m_in_flight = n > m_in_flight ? 0 : m_in_flight - n;
    }
    // Wakes all waiters, since each waits for a different amount of room.
    m_returned.notify_all();
}

} // namespace brimtal::budget
