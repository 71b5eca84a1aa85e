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

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <poll.h>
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

// A reader that tells of no end before its turn.
struct TellsNoEndAhead {
    void operator()() const { }
};

// While the budget is spent, how often a reader that tells of its output's
// end ahead looks whether the other side has closed its end of the pipe.
inline constexpr std::chrono::milliseconds END_LOOK_INTERVAL { 50 };

// True once every writer of the pipe `fd` has closed it, whatever it still
// holds unread.
[[nodiscard]] inline bool writers_gone(int fd)
{
    pollfd look { .fd = fd, .events = 0, .revents = 0 };
    return ::poll(&look, 1, 0) == 1 && (look.revents & POLLHUP) != 0;
}

// Reads messages from `fd` (which it owns) until the output ends. Each
// message goes to `deliver` with its ticket; `deliver` gives false when the
// main loop is gone, which ends the reading at once with no end event.
// Otherwise the end goes to `ended` once, after the last message.
//
// `end_ahead` (once at most) is told of the end as soon as the reader knows
// of it, ahead of the messages still waiting for the main loop: when it
// reads the end, or when it finds the other side gone while the budget is
// spent, with a message read and the pipe's own bytes unread behind it (it
// looks at most once an END_LOOK_INTERVAL, however the budget frees up).
// The main loop, flooded by the messages, would otherwise hear of the end
// only after every one of them.
template <typename Read, typename Deliver, typename Ended, typename EndAhead = TellsNoEndAhead>
void run(int fd, Read read, Deliver deliver, Ended ended, EndAhead end_ahead = {})
{
    constexpr bool tells_end_ahead = !std::same_as<EndAhead, TellsNoEndAhead>;
    const auto budget = budget::make_budget();
    EndReason reason;
    bool told_ahead = false;
    std::chrono::steady_clock::time_point next_look {};
    {
        CountingReader source(fd);
        while (true) {
            auto message = read(source);
            if (!message) {
                reason = message.error().display();
                break;
            }
            if (!message->has_value()) break;
            const std::uint64_t cost = budget::message_cost(held_bytes(**message));
            std::optional<budget::Ticket> ticket;
            if constexpr (tells_end_ahead) {
                // While the budget is spent (the main loop is behind), a look
                // at the pipe at most once an interval, whether the loop lets
                // a message through now and then or not at all.
                ticket = budget->take_within(cost, std::chrono::milliseconds::zero());
                while (!ticket) {
                    const auto now = std::chrono::steady_clock::now();
                    if (!told_ahead && now >= next_look) {
                        next_look = now + END_LOOK_INTERVAL;
                        if (writers_gone(fd)) {
                            told_ahead = true;
                            end_ahead();
                        }
                    }
                    ticket = budget->take_within(cost, END_LOOK_INTERVAL);
                }
            } else {
                ticket = budget->take(cost);
            }
            if (!deliver(std::move(**message), std::move(*ticket))) return;
        }
    }
    if (!told_ahead) end_ahead();
    ended(std::move(reason));
}

} // namespace brimtal::reader
