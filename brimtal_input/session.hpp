// The input session of one channel with a typing page: it encodes each
// input event for sending, applies the send rules (readiness, capabilities,
// a rate of 120 units a second, no repeated pointer moves) and numbers what
// it sends so that the channel's cursor records can acknowledge it. Owned
// by the core's typing model, used on its main thread only.
#pragma once

#include "brimtal_input/event.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>

namespace brimtal_input::session {

inline constexpr std::size_t LOG_ENTRIES = 256;
inline constexpr std::size_t RATE_UNITS = 120;    // units allowed in any window of ...
inline constexpr std::uint32_t RATE_WINDOW_MS = 1000;
// Keys whose press this session sent and whose release it still expects.
inline constexpr std::size_t TRACKED_KEYS = 16;

enum class State : std::uint32_t { Idle = 0, Offered = 1, Ready = 2, Refused = 3 };

struct LogEntry {
    std::uint16_t sequence = 0;
    std::uint32_t time_ms = 0;
    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The last pointer move sent since the last PAGE event.
struct LastMove {
    std::uint8_t button = 0;
    event::PointerCell cell;
    friend bool operator==(const LastMove&, const LastMove&) = default;
};

struct PressedKey {
    bool named = false;
    std::uint32_t value = 0;
    friend bool operator==(const PressedKey&, const PressedKey&) = default;
};

struct NotReady {
    friend bool operator==(const NotReady&, const NotReady&) = default;
};

// The bytes written at the start of the caller's area; 0 when the event was
// dropped (rate limit, repeated move, capability missing, HELLO).
struct Sent {
    std::size_t length_bytes = 0;
    friend bool operator==(const Sent&, const Sent&) = default;
};

using SendResult = std::expected<std::variant<NotReady, Sent>, event::InputError>;

class Session {
public:
    // Empty rings, no last move, no pressed keys, state Idle.
    void clear(std::uint16_t sequence);

    void set_state(State state) { m_state = state; }
    void set_offered(std::uint32_t capabilities) { m_offered = capabilities; }
    void set_granted(std::uint32_t capabilities) { m_granted = capabilities; }

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] std::uint32_t offered() const { return m_offered; }
    [[nodiscard]] std::uint32_t granted() const { return m_granted; }
    [[nodiscard]] std::uint16_t sequence() const { return m_sequence; }
    [[nodiscard]] std::size_t log_count() const { return m_log_count; }
    // Entry i of the log, oldest first.
    [[nodiscard]] LogEntry log_entry(std::size_t i) const { return m_log[(m_log_start + i) % LOG_ENTRIES]; }

    // Encodes one event into `area` if the rules let it go now (HELLO is
    // never sent this way). Allocates nothing.
    [[nodiscard]] SendResult send(const event::InputEvent& event, std::uint32_t now_ms, std::span<std::uint8_t> area);

    // Removes every log entry not newer than `acknowledged` (16-bit wrapping
    // order) and gives the time of the newest one removed, if any.
    [[nodiscard]] std::optional<std::uint32_t> acknowledge(std::uint16_t acknowledged);

private:
    [[nodiscard]] bool take_unit(std::uint32_t now_ms, bool exempt);
    void append_log(std::uint32_t now_ms);
    [[nodiscard]] bool holds_pressed(PressedKey key) const;
    void remember_pressed(PressedKey key);
    void forget_pressed(PressedKey key);

    std::array<LogEntry, LOG_ENTRIES> m_log {};
    std::size_t m_log_start = 0;
    std::size_t m_log_count = 0;
    std::array<std::uint32_t, RATE_UNITS> m_rate {};
    std::size_t m_rate_next = 0;
    std::size_t m_rate_count = 0;
    State m_state = State::Idle;
    std::uint32_t m_granted = 0;
    std::uint32_t m_offered = 0;
    std::optional<LastMove> m_last_move;
    std::uint16_t m_sequence = 0;
    std::array<PressedKey, TRACKED_KEYS> m_pressed {};
    std::size_t m_pressed_count = 0;
};

} // namespace brimtal_input::session
