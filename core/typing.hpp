// Typing into pages that take keys. For every interactive channel the core
// offers input to the page (a HELLO through the channel's fetcher), learns
// the page's answer from its control records, tells the page which page is
// shown and whether it has the focus, numbers the keys, texts and pointer
// actions it forwards, and follows the page's cursor records, which
// acknowledge them. Every operation gives the sends it made, in order:
// input bytes for a channel's fetcher and typing states for the interface.
// A pure model: no thread, no timer; `now` is milliseconds since the core
// started, compared modulo 2^32. Used on the core's main thread only.
#pragma once

#include "brimtal_input/cursor.hpp"
#include "brimtal_input/event.hpp"
#include "brimtal_input/session.hpp"
#include "core/typing/nfc.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace brimtal::typing {

// One input message at most.
inline constexpr std::size_t AREA_BYTES = 4096;
// A page that has not answered the HELLO this long is taken to refuse it.
inline constexpr std::uint32_t OFFER_TIMEOUT_MS = 10'000;
// Intents sent and not yet acknowledged, kept for the interface's echo.
inline constexpr std::size_t MAX_PENDING = 256;
// The HELLO offers capability bits 16 to 18 (PAGE events and two more).
inline constexpr std::uint32_t OFFERED_CAPABILITIES = 0x70000;
// A reset keeps only bits 16 to 19 of the offered capabilities.
inline constexpr std::uint32_t KEPT_CAPABILITIES = 0xF0000;
inline constexpr std::uint32_t PROTOCOL_VERSION = 2;
inline constexpr std::uint32_t MAX_LATENCY_MS = 65535;
// The size every page is told: the teletext grid.
inline constexpr std::uint32_t PAGE_COLUMNS = 40;
inline constexpr std::uint32_t PAGE_ROWS = 25;

// One page of one channel.
struct PageRef {
    std::uint32_t channel = 0;
    std::uint16_t page = 0;
    friend bool operator==(const PageRef&, const PageRef&) = default;
};

enum class FocusSent : std::uint8_t { Neither, Out, In };

struct PendingIntent {
    std::uint16_t sequence = 0;
    std::uint32_t intent = 0;
    friend bool operator==(const PendingIntent&, const PendingIntent&) = default;
};

// First in, first out, at most MAX_PENDING; adding to a full list drops the
// oldest. Fixed storage: adding allocates nothing.
class PendingIntents {
public:
    void push(PendingIntent pair);
    void pop_front();
    void clear() { m_start = m_count = 0; }
    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }
    // Entry i, oldest first.
    [[nodiscard]] PendingIntent operator[](std::size_t i) const
    {
        return m_pairs[(m_start + i) % MAX_PENDING];
    }

private:
    std::array<PendingIntent, MAX_PENDING> m_pairs {};
    std::size_t m_start = 0;
    std::size_t m_count = 0;
};

// The typing state of one channel, made when its fetcher first reports
// its input flags.
struct ChannelTyping {
    bool takes_input = false;  // bit 0 of the fetcher's input flags
    bool fetcher_flag = false; // bit 1, passed on to the interface unchanged
    brimtal_input::session::Session session;
    std::uint32_t offered_at_ms = 0; // when the session became offered
    std::uint16_t acked_sequence = 0;
    std::uint32_t offered_caps = OFFERED_CAPABILITIES;
    PendingIntents pending;
    std::uint32_t acked_intent = 0;
    std::optional<std::uint16_t> latency_ms {};
    std::optional<std::uint16_t> page_sent {};
    FocusSent focus_sent = FocusSent::Neither;
    bool size_sent = false;
    std::optional<std::uint16_t> cursor_page {};
    std::optional<brimtal_input::cursor::Cursor> cursor {};
};

struct TextCursor {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t width = 0;
    std::uint8_t flags = 0;
    friend bool operator==(const TextCursor&, const TextCursor&) = default;
};

// What the interface shows of typing into one page.
struct TypingState {
    std::uint32_t channel = 0;
    std::uint16_t page = 0;
    bool takes_keys = false;
    bool fetcher_flag = false;
    bool refused = false; // the channel takes input and its offer was refused
    std::uint32_t acked_intent = 0;
    std::optional<std::uint16_t> latency_ms {};
    std::optional<TextCursor> cursor {};         // on the target page only
    std::optional<std::uint16_t> cursor_page {}; // where the page's cursor stands, when elsewhere
    friend bool operator==(const TypingState&, const TypingState&) = default;
};

// One input message for a channel's fetcher.
struct FetcherInput {
    std::uint32_t channel = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const FetcherInput&, const FetcherInput&) = default;
};

using Send = std::variant<FetcherInput, TypingState>;
using Sends = std::vector<Send>;

// An input intent of the interface: one key (with its text), text, pointer,
// wheel, paste, compose or hover event for a page. Texts are views the
// caller keeps for the call.
struct Intent {
    std::uint32_t channel = 0;
    std::uint16_t page = 0;
    std::uint32_t intent = 0;
    brimtal_input::event::InputEvent event;
};

class Typing {
public:
    // The fetcher's input flags of a channel (bit 0 takes input, bit 1 the
    // flag passed on).
    [[nodiscard]] Sends input(
        std::uint32_t channel, bool takes_input, bool fetcher_flag, std::uint32_t now_ms);
    // A control record of the channel's decoder (at most 26 bytes).
    [[nodiscard]] Sends control(
        std::uint32_t channel, std::span<const std::uint8_t> body, std::uint32_t now_ms);
    // A cursor record of the channel's decoder.
    [[nodiscard]] Sends cursor(std::uint32_t channel,
        std::span<const std::uint8_t, brimtal_input::cursor::BODY_BYTES> body, std::uint32_t now_ms);
    // A key, text or pointer action for the page; runs for every key and
    // pointer move. An event that is not forwarded allocates nothing.
    [[nodiscard]] Sends input_intent(const Intent& intent, std::uint32_t now_ms);
    // The active tab or its page changed.
    [[nodiscard]] Sends opened(
        std::optional<std::uint32_t> shown_channel, std::optional<PageRef> shown_page, std::uint32_t now_ms);
    [[nodiscard]] Sends focused(bool has_focus, std::uint32_t now_ms);
    [[nodiscard]] Sends editing(bool is_editing, std::uint32_t now_ms);
    // Ends offers that waited too long.
    [[nodiscard]] Sends tick(std::uint32_t now_ms);

    // Some offer is waiting for its answer: the core ticks every 200 ms.
    [[nodiscard]] bool waiting() const;
    // The target page takes keys now.
    [[nodiscard]] bool page_takes_keys() const;
    // What the interface shows of typing into the target page now; none
    // without a target.
    [[nodiscard]] std::optional<TypingState> target_state() const;
    void channel_gone(std::uint32_t channel);

    [[nodiscard]] std::optional<std::uint32_t> shown() const { return m_shown; }
    [[nodiscard]] std::optional<PageRef> target() const { return m_target; }
    [[nodiscard]] bool unfocused() const { return m_unfocused; }
    [[nodiscard]] bool is_editing() const { return m_editing; }
    [[nodiscard]] const ChannelTyping* channel(std::uint32_t channel) const;
    [[nodiscard]] const std::map<std::uint32_t, ChannelTyping>& channels() const { return m_channels; }

private:
    [[nodiscard]] bool takes_keys(std::uint32_t channel) const;
    [[nodiscard]] TypingState state_of(PageRef page) const;
    void tell_interface(Sends& sends) const;
    void focus_and_page(std::uint32_t channel, std::uint32_t now_ms, Sends& sends);
    std::optional<std::uint16_t> send_through_session(std::uint32_t channel, ChannelTyping& typing,
        const brimtal_input::event::InputEvent& event, std::uint32_t now_ms, Sends& sends);

    std::optional<std::uint32_t> m_shown {};
    std::optional<PageRef> m_target {};
    bool m_unfocused = false;
    bool m_editing = false;
    std::map<std::uint32_t, ChannelTyping> m_channels;
    std::array<std::uint8_t, AREA_BYTES> m_area {};
    nfc::Area m_nfc;
};

} // namespace brimtal::typing
