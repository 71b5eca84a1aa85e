/*
 * Turns input events into bytes for one channel and drops those that may not go now. In send, an
 * event passes the state check, the rules for its kind, the rate limit and then the encoder. Only
 * after encoding succeeds are the last move, the pressed keys, the sequence and the log updated.
 * The log is what acknowledge later consumes, by sequence number. After clear, the state must be
 * set to Ready again before anything is sent, and the granted capabilities before a PAGE event can
 * go.
 */
#include "brimtal_input/session.hpp"

#include "brimtal_input/event/encode.hpp"
#include "brimtal_base/utf8.hpp"

#include <algorithm>

namespace brimtal_input::session {

namespace utf8 = brimtal_base::utf8;

namespace {

using event::InputEvent;

// The byte length of the first `characters` characters of a well-formed text.
std::size_t prefix_bytes(std::string_view text, std::size_t characters)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so a cut never splits one. For "aéb"
        // and 2, the third start is at index 3, which is returned.
        const bool starts_character = (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80;
        if (starts_character && seen++ == characters) return i;
    }
    return text.size();
}

bool same_move(const LastMove& last, const InputEvent::Mouse& move)
{
    const auto& a = last.cell;
    const auto& b = move.cell;
    return last.button == move.button && a.column == b.column && a.row == b.row && a.modifiers == b.modifiers
        && a.pixel == b.pixel;
}

// 16-bit wrapping order: is `a` newer than `b`?
bool newer(std::uint16_t a, std::uint16_t b)
{
    // Reading the difference as signed keeps the order across the wrap: 2 against 65534 gives 4,
    // so 2 is newer. This holds for numbers less than 32768 apart.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b)) > 0;
}

} // namespace

void Session::clear(std::uint16_t sequence)
{
    m_log_start = 0;
    m_log_count = 0;
    m_rate_next = 0;
    m_rate_count = 0;
    m_state = State::Idle;
    m_granted = 0;
    m_offered = 0;
    m_last_move.reset();
    m_sequence = sequence;
    m_pressed_count = 0;
}

bool Session::take_unit(std::uint32_t now_ms, bool exempt)
{
    const bool full = m_rate_count == RATE_UNITS;
    // In a full ring m_rate_next is the oldest time. After 120 units at 0 ms, one at 999 is
    // refused and one at 1000 goes. The unsigned difference stays right when the clock wraps.
    const bool window_passed = full && static_cast<std::uint32_t>(now_ms - m_rate[m_rate_next]) >= RATE_WINDOW_MS;
    if (full && !window_passed && !exempt) return false;
    // An exempt unit is recorded too, so it counts against the ordinary units after it.
    m_rate[m_rate_next] = now_ms;
    m_rate_next = (m_rate_next + 1) % RATE_UNITS;
    m_rate_count = std::min(m_rate_count + 1, RATE_UNITS);
    return true;
}

void Session::append_log(std::uint32_t now_ms)
{
    // A full log gives up its oldest entry, whose time acknowledge can then no longer return.
    if (m_log_count == LOG_ENTRIES) {
        m_log_start = (m_log_start + 1) % LOG_ENTRIES;
        --m_log_count;
    }
    m_log[(m_log_start + m_log_count) % LOG_ENTRIES] = { m_sequence, now_ms };
    ++m_log_count;
}

bool Session::holds_pressed(PressedKey key) const
{
    return std::find(m_pressed.begin(), m_pressed.begin() + static_cast<std::ptrdiff_t>(m_pressed_count), key)
        != m_pressed.begin() + static_cast<std::ptrdiff_t>(m_pressed_count);
}

void Session::remember_pressed(PressedKey key)
{
    // A press beyond the tracked keys is not remembered: its release then
    // counts as an ordinary unit.
    if (holds_pressed(key) || m_pressed_count == TRACKED_KEYS) return;
    m_pressed[m_pressed_count++] = key;
}

void Session::forget_pressed(PressedKey key)
{
    const auto end = m_pressed.begin() + static_cast<std::ptrdiff_t>(m_pressed_count);
    // A key that is found is overwritten by the last one, which keeps the entries packed at the
    // front, where the searches look.
    const auto at = std::find(m_pressed.begin(), end, key);
    if (at == end) return;
    *at = m_pressed[m_pressed_count - 1];
    --m_pressed_count;
}

SendResult Session::send(const InputEvent& original, std::uint32_t now_ms, std::span<std::uint8_t> area)
{
    if (m_state != State::Ready) return NotReady {};

    InputEvent event = original;
    std::size_t units = 1;
    bool exempt = false;
    std::size_t characters = 0; // of a text, after the rate cut
    const auto* move = std::get_if<InputEvent::Mouse>(&event.value);
    const bool is_move = move && move->action == event::MouseAction::Move;

    if (auto* text = std::get_if<InputEvent::Text>(&event.value)) {
        units = utf8::character_count(text->text);
        if (units == 0) return Sent { 0 };
    } else if (std::holds_alternative<InputEvent::Hello>(event.value)) {
        return Sent { 0 };
    } else if (std::holds_alternative<InputEvent::Page>(event.value)) {
        if ((m_granted & event::CAPABILITY_PAGE) == 0) return Sent { 0 };
    } else if (auto* key = std::get_if<InputEvent::Key>(&event.value)) {
        // A base that only repeats the key's value is left out. This changes the local copy, not
        // the caller's event.
        if (!key->named && key->base && *key->base == key->value) key->base.reset();
        // A release is let through the rate limit only when this session sent
        // the press it ends; any other release is an ordinary unit, so that no
        // peer can push releases past the limit.
        exempt = key->action == event::KeyAction::Release && holds_pressed({ key->named, key->value });
    } else if (is_move) {
        if (m_last_move && same_move(*m_last_move, *move)) return Sent { 0 };
        // With no units to take, a move skips the rate limit; only the comparison with the last
        // move holds it back.
        units = 0;
    } else if (std::holds_alternative<InputEvent::Hover>(event.value)) {
        units = 0;
    }

    // Units are taken one at a time so that a text can go in part: with 118 used in the window, a
    // text of 5 characters sends 2 and the rest is dropped, not queued.
    std::size_t allowed = 0;
    while (allowed < units && take_unit(now_ms, exempt)) ++allowed;
    if (auto* text = std::get_if<InputEvent::Text>(&event.value)) {
        if (allowed == 0) return Sent { 0 };
        text->text = text->text.substr(0, prefix_bytes(text->text, allowed));
        characters = allowed;
    } else if (allowed < units) {
        return Sent { 0 };
    }

    const auto written = event::encode::write(event, area);
    if (!written) return std::unexpected(written.error());

    if (is_move) m_last_move = LastMove { move->button, move->cell };
    // Forgetting the move lets the next one go out even if it repeats the position sent before the
    // PAGE event.
    if (std::holds_alternative<InputEvent::Page>(event.value)) m_last_move.reset();
    if (const auto* key = std::get_if<InputEvent::Key>(&event.value)) {
        if (key->action == event::KeyAction::Press) remember_pressed({ key->named, key->value });
        if (key->action == event::KeyAction::Release) forget_pressed({ key->named, key->value });
    }
    // A text advances the number by its characters sent, other events by 1: from 65534, three
    // characters give 1. The log entry takes the advanced number, so this must come first.
    m_sequence = static_cast<std::uint16_t>(m_sequence + (characters > 0 ? characters : 1));
    append_log(now_ms);
    return Sent { *written };
}

std::optional<std::uint32_t> Session::acknowledge(std::uint16_t acknowledged)
{
    std::optional<std::uint32_t> newest;
    // Entries are in sending order, so the loop can stop at the first newer one. With 10, 12 and
    // 15 logged, acknowledging 12 removes two and returns the time of 12.
    while (m_log_count > 0 && !newer(m_log[m_log_start].sequence, acknowledged)) {
        newest = m_log[m_log_start].time_ms;
        m_log_start = (m_log_start + 1) % LOG_ENTRIES;
        --m_log_count;
    }
    return newest;
}

} // namespace brimtal_input::session
