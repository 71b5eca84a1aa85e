// The core's side of a child's input pipe. The main loop encodes messages
// into an Outbox without ever blocking and hands them to the pipe's writer
// thread at flush time; a flush also tells it when the child has stopped
// reading. At most 16 MiB wait in the queue.
#pragma once

#include "protocol/io.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace brimtal::outbox {

inline constexpr std::uint64_t LIMIT_BYTES = 16 * 1024 * 1024;
// The writer writes a buffer into the pipe in slices of at most this many
// bytes, a pipe's usual capacity, and counts each slice as written once it
// is: how much a child has read shows while a large buffer goes in, not
// only when the whole of it has.
inline constexpr std::size_t WRITE_SLICE_BYTES = 65'536;

struct FlushError {
    enum class Kind : std::uint8_t {
        StoppedReading,    // "the process stopped reading" (broken pipe)
        Closed,            // "the pipe was closed" (broken pipe)
        HasStoppedReading, // "the process has stopped reading" (would block)
    };
    Kind kind;

    [[nodiscard]] std::string_view display() const;
    // The system error of the same kind: EPIPE or EAGAIN.
    [[nodiscard]] int code() const;
    friend bool operator==(const FlushError&, const FlushError&) = default;
};

// The state the Outbox shares with the pipe's writer thread.
class Shared {
public:
    struct State {
        std::deque<std::vector<std::uint8_t>> queue;
        std::uint64_t queued = 0; // bytes handed over and not yet written into the pipe
        bool closed = false;
        bool broken = false;
    };

    // The state, locked for as long as the guard lives.
    class Guard {
    public:
        State& operator*() { return m_shared.m_state; }
        State* operator->() { return &m_shared.m_state; }
        std::unique_lock<std::mutex>& lock() { return m_lock; }
        // Waits until the outbox wakes the writer.
        void wait() { m_shared.m_wake.wait(m_lock); }

    private:
        friend class Shared;
        explicit Guard(Shared& shared)
            : m_shared(shared)
            , m_lock(shared.m_mutex)
        {
        }
        Shared& m_shared;
        std::unique_lock<std::mutex> m_lock;
    };

    [[nodiscard]] Guard lock() { return Guard(*this); }
    void wake() { m_wake.notify_one(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    State m_state;
};

// Owned by the main loop, one per child input pipe. Dropping it hands over
// what is pending and lets the writer close the pipe once drained.
class Outbox final : public protocol::io::ByteSink {
public:
    explicit Outbox(std::shared_ptr<Shared> shared);
    ~Outbox() override;
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Appends; never blocks, never fails.
    void write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::expected<void, protocol::io::IoError> write_all(
        std::span<const std::uint8_t> bytes) override
    {
        write(bytes);
        return {};
    }
    // For the message writers, which never flush: flushing the outbox is
    // the main loop's own step, `hand_over`, which tells why it failed.
    [[nodiscard]] std::expected<void, protocol::io::IoError> flush() override;
    // Moves the pending bytes to the writer's queue without copying.
    [[nodiscard]] std::expected<void, FlushError> hand_over();

    [[nodiscard]] std::size_t pending_bytes() const { return m_pending.size(); }
    // The bytes handed over and not yet written into the pipe (none once
    // the pipe broke: they are gone). It shrinks as the child reads, a
    // slice of at most WRITE_SLICE_BYTES at a time.
    [[nodiscard]] std::uint64_t queued_bytes() const;
    // Every byte written so far has gone into the pipe: none waits here or
    // in the writer's queue (a broken pipe's bytes are gone too).
    [[nodiscard]] bool drained() const;
    [[nodiscard]] const std::shared_ptr<Shared>& shared() const { return m_shared; }

private:
    std::vector<std::uint8_t> m_pending;
    std::shared_ptr<Shared> m_shared;
};

// The writer thread's loop: writes queued buffers in order until the outbox
// is closed and drained or a write fails, then closes the descriptor, which
// it owns. A failed write marks the outbox broken; the next flush says so.
void run_writer(int fd, std::shared_ptr<Shared> shared);

// An Outbox on the descriptor, with its writer thread started and let go.
[[nodiscard]] std::unique_ptr<Outbox> open(int fd);

} // namespace brimtal::outbox
