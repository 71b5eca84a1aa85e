// The body of a reader thread over a child's output: messages are read
// through an 8 KiB buffer, each one paid for from the thread's own budget
// with a ticket of the bytes it took (its 5-byte header and payload) and
// the fixed charge of the events that carry it (budget::message_cost), and
// the end of the output, clean or not, is reported once.
#pragma once

#include "core/pipes/budget.hpp"
#include "protocol/error.hpp"
#include "protocol/io.hpp"

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>

namespace brimtal::reader {

// A buffered reader over a descriptor that counts the bytes it hands out
// (saturating). Owns the descriptor.
class CountingReader final : public protocol::io::ByteSource {
public:
    explicit CountingReader(int fd)
        : m_fd(fd)
        , m_source(fd)
    {
    }
    ~CountingReader() override { ::close(m_fd); }
    CountingReader(const CountingReader&) = delete;
    CountingReader& operator=(const CountingReader&) = delete;

    [[nodiscard]] std::expected<std::size_t, protocol::io::IoError> read(
        std::span<std::uint8_t> buffer) override
    {
        auto n = m_source.read(buffer);
        if (n)
            m_count = *n > std::numeric_limits<std::uint64_t>::max() - m_count
                ? std::numeric_limits<std::uint64_t>::max()
                : m_count + *n;
        return n;
    }
    [[nodiscard]] std::uint64_t count() const { return m_count; }

private:
    int m_fd;
    protocol::io::FdSource m_source;
    std::uint64_t m_count = 0;
};

// Why a child's output ended: nothing when it ended at a message boundary,
// else the read error's text.
using EndReason = std::optional<std::string>;

// Reads messages from `fd` (which it owns) until the output ends. Each
// message goes to `deliver` with its ticket; `deliver` gives false when the
// main loop is gone, which ends the reading at once with no end event.
// Otherwise the end goes to `ended` once.
template <typename Read, typename Deliver, typename Ended>
void run(int fd, Read read, Deliver deliver, Ended ended)
{
    const auto budget = budget::make_budget();
    EndReason reason;
    {
        CountingReader source(fd);
        std::uint64_t previous = 0;
        while (true) {
            auto message = read(source);
            if (!message) {
                reason = message.error().display();
                break;
            }
            if (!message->has_value()) break;
            const std::uint64_t now = source.count();
            budget::Ticket ticket = budget->take(budget::message_cost(now > previous ? now - previous : 0));
            previous = now;
            if (!deliver(std::move(**message), std::move(ticket))) return;
        }
    }
    ended(std::move(reason));
}

} // namespace brimtal::reader
