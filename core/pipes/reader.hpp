// The body of a reader thread over a child's output: messages are read
// through an 8 KiB buffer, each one paid for from the thread's own budget
// with a ticket of what the decoded message holds on the heap (its
// catalogue's held_bytes) and the fixed charge of the events that carry it
// (budget::message_cost), and the end of the output, clean or not, is
// reported once. The ticket counts what the message holds, not the frame it
// came in: a frame of empty texts decodes into many times its bytes.
#pragma once

#include "core/pipes/budget.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/error.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/io.hpp"
#include "protocol/keyboard.hpp"
#include "protocol/sound.hpp"
#include "update/wire.hpp"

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

// What a message of each child's catalogue holds on the heap: a reader of a
// message with none here does not compile.
using protocol::decoder::held_bytes;
using protocol::fetcher::held_bytes;
using protocol::interface::to_core::held_bytes;
using protocol::keyboard::held_bytes;
using protocol::sound::held_bytes;
using update::wire::held_bytes;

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
        while (true) {
            auto message = read(source);
            if (!message) {
                reason = message.error().display();
                break;
            }
            if (!message->has_value()) break;
            budget::Ticket ticket = budget->take(budget::message_cost(held_bytes(**message)));
            if (!deliver(std::move(**message), std::move(ticket))) return;
        }
    }
    ended(std::move(reason));
}

} // namespace brimtal::reader
