// The developer console's data in the core: numbered lines in bounded rings
// per channel and tab (exchanges, packets, decoder pages, log), the
// channel's counters and the figures made from them, and what the
// interface has already been sent, so that each update carries only what
// is new, in batches of at most 200 lines. Used on the core's main thread.
#pragma once

#include "interface_types/console.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::console {

using interface_types::console::ConsoleEntry;
using interface_types::console::ConsoleUpdate;
using interface_types::console::Figure;
using interface_types::console::Level;
using interface_types::console::NumberedEntry;

// Lines kept per ring; adding to a full ring drops its oldest.
inline constexpr std::size_t RING_ENTRIES = 1000;
// A push of more packets shows only its last 1000.
inline constexpr std::size_t MAX_SHOWN_PACKETS = 1000;
inline constexpr std::size_t PACKET_BYTES = 42;

// Bounded: the oldest line goes first.
class Ring {
public:
    void add(NumberedEntry entry);
    [[nodiscard]] const std::deque<NumberedEntry>& entries() const { return m_entries; }

private:
    std::deque<NumberedEntry> m_entries;
};

// Twelve counters of one channel, each saturating.
struct Counts {
    std::uint64_t push_connections = 0;
    std::uint64_t push_messages = 0;
    std::uint64_t push_bytes = 0;
    std::uint64_t fetch_requests = 0;
    std::uint64_t fetch_bytes = 0;
    std::uint64_t packets = 0;
    std::uint64_t audio_packets = 0;
    std::uint64_t cursor_packets = 0;
    std::uint64_t input_events = 0;
    std::uint64_t input_bytes = 0;
    std::uint64_t pages_arrived = 0;
    std::uint64_t page_changes = 0;

    // The figures tab: eleven rows of label and value.
    [[nodiscard]] std::vector<Figure> stats() const;
    friend bool operator==(const Counts&, const Counts&) = default;
};

struct ChannelConsole {
    std::array<Ring, interface_types::console::ENTRY_TABS> rings;
    Counts counts;
};

struct SentUpto {
    std::uint32_t channel = 0;
    std::uint64_t number = 0;
    friend bool operator==(const SentUpto&, const SentUpto&) = default;
};

// How data reached the channel: fetched from its server, pushed by it, or
// read from a local recording.
enum class Delivery : std::uint8_t { Fetched, Pushed, Read };

class Console {
public:
    // A log line, of a channel or of the core itself.
    void log(std::optional<std::uint32_t> channel, Level level, std::uint64_t time_ms, std::string_view text);
    // An information line on a channel's tab 0 to 3 (others are ignored).
    void add(std::uint32_t channel, std::uint8_t tab, std::uint64_t time_ms, std::string_view text);
    // One packets-tab line per whole 42-byte packet of the data (the last 1000).
    void packets(
        std::uint32_t channel, std::uint64_t time_ms, Delivery delivery, std::span<const std::uint8_t> data);
    // Counts received data; teletext data as whole 42-byte packets.
    void received(
        std::uint32_t channel, Delivery delivery, bool teletext, std::span<const std::uint8_t> data);
    void fetched(std::uint32_t channel, std::uint64_t bytes);
    void sent(std::uint32_t channel, std::uint64_t bytes);
    void connected(std::uint32_t channel);
    // One more page arrived (true) or page change (false).
    void page(std::uint32_t channel, bool arrived);
    void forget(std::uint32_t channel);
    // The interface shows or hides the console panel: the next update
    // starts over.
    void set_shown(bool shown);
    // What to send the interface now for the channel in view.
    [[nodiscard]] std::vector<ConsoleUpdate> updates(std::optional<std::uint32_t> channel);

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] std::optional<SentUpto> sent_upto() const { return m_sent_upto; }
    [[nodiscard]] bool entries_changed() const { return m_entries_changed; }
    [[nodiscard]] bool counts_changed() const { return m_counts_changed; }
    [[nodiscard]] std::uint64_t next() const { return m_next; }
    [[nodiscard]] const ChannelConsole* channel(std::uint32_t channel) const;
    [[nodiscard]] const Ring& log_ring() const { return m_log; }

private:
    void append(Ring& ring, ConsoleEntry entry);
    Counts& counts_of(std::uint32_t channel);

    std::optional<SentUpto> m_sent_upto;
    Ring m_log;
    std::map<std::uint32_t, ChannelConsole> m_channels;
    // Numbers start at 1: a `sent_upto` of 0 means nothing was sent yet.
    std::uint64_t m_next = 1;
    bool m_shown = false;
    bool m_entries_changed = false;
    bool m_counts_changed = false;
};

// The line of one fetch exchange: "GET a 200 1234 bytes 2 ms".
[[nodiscard]] std::string exchange_text(std::string_view method, std::string_view address,
    std::uint32_t status, std::uint64_t bytes, std::uint64_t duration_us);

// The packets-tab line of one 42-byte packet.
[[nodiscard]] std::string packet_text(Delivery delivery, std::span<const std::uint8_t, PACKET_BYTES> packet);

// A number with "," between groups of three digits: 1,234,567.
[[nodiscard]] std::string grouped(std::uint64_t value);

} // namespace brimtal::console
