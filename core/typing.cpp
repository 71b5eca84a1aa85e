/*
 * Keeps one typing session per channel and turns the user's input, focus and page changes into
 * bytes for fetchers, and what comes back into typing states for the interface. A channel starts
 * with an offer in input, becomes Ready or Refused by the page's answer in control, and from then
 * on input_intent sends and cursor takes the acknowledgements. An offer left unanswered is ended
 * by tick. The calls share the shown channel, the target page and the encode buffer, and return
 * their output as a list whose order matters.
 */
#include "core/typing.hpp"

#include "brimtal_input/control.hpp"
#include "brimtal_input/event/encode.hpp"

#include <algorithm>

namespace brimtal::typing {

namespace {

using brimtal_input::event::InputEvent;
using brimtal_input::session::State;

// 16-bit wrapping order: how far `a` is ahead of `b`.
std::int16_t ahead(std::uint16_t a, std::uint16_t b)
{
    // The unsigned difference read as signed keeps the order across the wrap: ahead(2, 65535) is 3
    // and ahead(65535, 2) is -3. This holds while the two numbers are less than 32768 apart.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

// Back to none: no handshake, no numbering, no history.
void reset_session(ChannelTyping& typing, std::uint16_t sequence)
{
    typing.session.clear(sequence);
    typing.acked_sequence = 0;
    // The offered capabilities outlive a reset, cut down to the kept ones, so a new offer has to
    // read them after this call.
    typing.offered_caps &= KEPT_CAPABILITIES;
}

bool is_intent_kind(const InputEvent& event)
{
    return std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            return std::is_same_v<E,
                       InputEvent::
                           Key> || std::is_same_v<E, InputEvent::Text> || std::is_same_v<E, InputEvent::Mouse> || std::is_same_v<E, InputEvent::Wheel> || std::is_same_v<E, InputEvent::Paste> || std::is_same_v<E, InputEvent::Compose> || std::is_same_v<E, InputEvent::Hover>;
        },
        event.value);
}

} // namespace

// The pairs form a ring with the oldest at m_start. When it is full the oldest pair is dropped
// first and the new one takes the slot just freed; the dropped intent is then covered only by the
// acknowledgement of a later one.
void PendingIntents::push(PendingIntent pair)
{
    if (m_count == MAX_PENDING) pop_front();
    m_pairs[(m_start + m_count) % MAX_PENDING] = pair;
    ++m_count;
}

void PendingIntents::pop_front()
{
    if (m_count == 0) return;
    m_start = (m_start + 1) % MAX_PENDING;
    --m_count;
}

const ChannelTyping* Typing::channel(std::uint32_t channel) const
{
    const auto found = m_channels.find(channel);
    return found == m_channels.end() ? nullptr : &found->second;
}

// Lost window focus and editing are not looked at here: the state can say that the page takes keys
// while input_intent drops them.
bool Typing::takes_keys(std::uint32_t channel) const
{
    const auto* typing = this->channel(channel);
    return m_target && m_target->channel == channel && m_shown == channel && typing && typing->takes_input
        && typing->session.state() == State::Ready;
}

TypingState Typing::state_of(PageRef page) const
{
    TypingState state { .channel = page.channel, .page = page.page };
    const auto* typing = channel(page.channel);
    if (!typing) return state;
    state.takes_keys = takes_keys(page.channel);
    state.fetcher_flag = typing->fetcher_flag;
    state.refused = typing->takes_input && typing->session.state() == State::Refused;
    state.acked_intent = typing->acked_intent;
    state.latency_ms = typing->latency_ms;
    if (!state.takes_keys) return state;
    if (typing->cursor && typing->cursor->position && typing->cursor->page == page.page) {
        const auto& c = *typing->cursor;
        state.cursor = TextCursor { c.position->row, c.position->column, c.width, c.flags };
    }
    // A cursor on another page is told by its page alone: with the target at 100 and the cursor on
    // 101, the state has no cursor and names 101.
    if (typing->cursor_page && *typing->cursor_page != page.page) state.cursor_page = typing->cursor_page;
    return state;
}

std::optional<TypingState> Typing::target_state() const
{
    if (!m_target) return std::nullopt;
    return state_of(*m_target);
}

void Typing::tell_interface(Sends& sends) const
{
    if (m_target) sends.emplace_back(state_of(*m_target));
}

// The event is encoded into m_area, which the next send overwrites, so the bytes are copied out.
// The number returned is the session's after the send, which input_intent pairs with its intent;
// none means that nothing goes out.
std::optional<std::uint16_t> Typing::send_through_session(
    std::uint32_t channel, ChannelTyping& typing, const InputEvent& event, std::uint32_t now_ms, Sends& sends)
{
    const auto result = typing.session.send(event, now_ms, m_area);
    // An event that does not encode (a text made too long by normalising)
    // is not sent, like one the session drops.
    if (!result) return std::nullopt;
    const auto* sent = std::get_if<brimtal_input::session::Sent>(&*result);
    if (!sent || sent->length_bytes == 0) return std::nullopt;
    sends.emplace_back(FetcherInput { channel, { m_area.begin(), m_area.begin() + sent->length_bytes } });
    return typing.session.sequence();
}

// Compares what the channel was last told with what holds now and sends the differences, so a
// repeated call adds nothing. Leaving page 100 of a focused channel sends FocusOut, then page 0;
// going from 100 to 101 within it sends just the page.
void Typing::focus_and_page(std::uint32_t channel, std::uint32_t now_ms, Sends& sends)
{
    const auto found = m_channels.find(channel);
    // Focus and page must follow the size. Changes made before the handshake is done are not lost,
    // since control calls this again once the size is out.
    if (found == m_channels.end() || !found->second.size_sent) return;
    auto& typing = found->second;

    const bool ours = m_shown == channel && m_target && m_target->channel == channel && typing.takes_input;
    const std::uint16_t wanted_page = ours ? m_target->page : 0;
    const bool wanted_focus = ours && !m_unfocused && !m_editing;

    if (!wanted_focus && typing.focus_sent != FocusSent::Out) {
        typing.focus_sent = FocusSent::Out;
        send_through_session(channel, typing, { InputEvent::FocusOut {} }, now_ms, sends);
    }
    // The page goes between the two focus events, so a channel gaining focus knows its page first.
    // After a fresh offer page_sent is empty and differs even from 0, so a page is sent in any
    // case.
    if (typing.page_sent != wanted_page) {
        typing.page_sent = wanted_page;
        send_through_session(channel, typing, { InputEvent::Page { wanted_page } }, now_ms, sends);
    }
    if (wanted_focus && typing.focus_sent != FocusSent::In) {
        typing.focus_sent = FocusSent::In;
        send_through_session(channel, typing, { InputEvent::FocusIn {} }, now_ms, sends);
    }
}

// Only the change from not taking input to taking it makes an offer. A repeated report updates the
// fetcher flag and leaves the running session alone; a report of no input drops the session.
Sends Typing::input(std::uint32_t channel, bool takes_input, bool fetcher_flag, std::uint32_t now_ms)
{
    Sends sends;
    auto& typing = m_channels[channel];
    const bool took_input = typing.takes_input;
    typing.takes_input = takes_input;

    if (!takes_input) {
        typing.fetcher_flag = false;
        reset_session(typing, 0);
        typing.size_sent = false;
        typing.focus_sent = FocusSent::Neither;
        typing.page_sent.reset();
        tell_interface(sends);
        return sends;
    }

    typing.fetcher_flag = fetcher_flag;
    if (took_input) {
        tell_interface(sends);
        return sends;
    }

    // The channel starts taking input: a fresh offer.
    typing.size_sent = false;
    typing.focus_sent = FocusSent::Neither;
    typing.page_sent.reset();
    typing.pending.clear();
    typing.acked_intent = 0;
    typing.latency_ms.reset();
    typing.cursor.reset();
    // Has to run before the state and the capabilities are set, as it clears the session, and
    // before the HELLO is built, as it trims the offered capabilities.
    reset_session(typing, 1);
    typing.session.set_state(State::Offered);
    typing.session.set_offered(typing.offered_caps);
    typing.offered_at_ms = now_ms;

    // The HELLO goes straight to the encoder: the session sends nothing
    // before the page has accepted.
    const InputEvent hello { InputEvent::Hello {
        .version = PROTOCOL_VERSION, .capabilities = typing.offered_caps & OFFERED_CAPABILITIES } };
    if (const auto written = brimtal_input::event::encode::write(hello, m_area))
        sends.emplace_back(FetcherInput { channel, { m_area.begin(), m_area.begin() + *written } });
    tell_interface(sends);
    return sends;
}

Sends Typing::control(std::uint32_t channel, std::span<const std::uint8_t> body, std::uint32_t now_ms)
{
    Sends sends;
    const auto control = brimtal_input::control::read_body(body);
    const auto found = m_channels.find(channel);
    if (!control || found == m_channels.end() || !found->second.takes_input) return sends;
    auto& typing = found->second;

    using Capabilities = brimtal_input::control::Control::Capabilities;
    // An answer counts only while the offer is open: a second one, or one that comes after tick
    // has refused the offer, changes nothing.
    if (const auto* hello = std::get_if<Capabilities>(&control->value);
        hello && typing.session.state() == State::Offered) {
        // The page may grant less than was offered but nothing beyond it: with 0b011 offered, an
        // answer of 0b101 leaves bit 0b100 over and is refused.
        const bool fits
            = hello->version == PROTOCOL_VERSION && (hello->capabilities & ~typing.offered_caps) == 0;
        typing.session.set_state(fits ? State::Ready : State::Refused);
        if (fits) typing.session.set_granted(hello->capabilities);
    }

    if (typing.session.state() == State::Ready && !typing.size_sent) {
        // Set before focus_and_page, which returns at once without it; it also keeps later
        // controls from sending the size again.
        typing.size_sent = true;
        send_through_session(channel, typing,
            { InputEvent::Resize { .columns = PAGE_COLUMNS, .rows = PAGE_ROWS } }, now_ms, sends);
        focus_and_page(channel, now_ms, sends);
    }

    if (m_target && m_target->channel == channel) tell_interface(sends);
    return sends;
}

Sends Typing::cursor(std::uint32_t channel,
    std::span<const std::uint8_t, brimtal_input::cursor::BODY_BYTES> body, std::uint32_t now_ms)
{
    Sends sends;
    std::array<std::uint8_t, brimtal_input::cursor::BODY_BYTES> bytes {};
    std::ranges::copy(body, bytes.begin());
    const auto record = brimtal_input::cursor::from_bytes(bytes);
    const auto found = m_channels.find(channel);
    if (!record || found == m_channels.end()) return sends;
    auto& typing = found->second;
    if (!typing.takes_input || typing.session.state() != State::Ready) return sends;

    const std::uint16_t acknowledged = record->acknowledged;
    // A record with an old or equal acknowledgement skips this step but still updates the cursor
    // below.
    if (ahead(acknowledged, typing.acked_sequence) > 0) {
        typing.acked_sequence = acknowledged;
        if (const auto sent_at = typing.session.acknowledge(acknowledged)) {
            // The unsigned difference stays right when the clock wraps: sent at 4294967290 and
            // acknowledged at 10 gives 16 ms.
            const std::uint32_t latency = now_ms - *sent_at;
            typing.latency_ms = static_cast<std::uint16_t>(std::min(latency, MAX_LATENCY_MS));
        }
    }

    // Pairs are in sending order, so the loop stops at the first one still open. With 7
    // acknowledged and the pairs (5, 40), (7, 41), (8, 42), acked_intent becomes 41 and the last
    // pair stays.
    while (!typing.pending.empty() && ahead(typing.acked_sequence, typing.pending[0].sequence) >= 0) {
        typing.acked_intent = std::max(typing.acked_intent, typing.pending[0].intent);
        typing.pending.pop_front();
    }

    typing.cursor_page = record->page;
    typing.cursor = *record;

    if (m_target && m_target->channel == channel && m_shown == channel) tell_interface(sends);
    return sends;
}

Sends Typing::input_intent(const Intent& intent, std::uint32_t now_ms)
{
    Sends sends;
    // An intent made for a page that is no longer the target is dropped, so that it cannot reach
    // the page now in view.
    if (m_shown != intent.channel || !m_target || *m_target != PageRef { intent.channel, intent.page })
        return sends;
    if (m_unfocused || m_editing) return sends;
    const auto found = m_channels.find(intent.channel);
    if (found == m_channels.end()) return sends;
    auto& typing = found->second;
    if (!typing.takes_input || typing.session.state() != State::Ready) return sends;
    // The interface speaks for the user only: focus, page, size and the
    // handshake are the core's own events.
    if (!is_intent_kind(intent.event)) return sends;

    InputEvent event = intent.event;
    // Of the intents, only key and text events are normalised here; a text that fails to normalise
    // drops the whole event.
    if (auto* key = std::get_if<InputEvent::Key>(&event.value); key && key->text) {
        const auto normal = nfc::normalize(*key->text, m_nfc);
        if (!normal) return sends;
        key->text = *normal;
    } else if (auto* text = std::get_if<InputEvent::Text>(&event.value)) {
        const auto normal = nfc::normalize(text->text, m_nfc);
        if (!normal) return sends;
        text->text = *normal;
    }

    // An intent that was not sent leaves no pair, so no acknowledgement waits for it.
    if (const auto sequence = send_through_session(intent.channel, typing, event, now_ms, sends))
        typing.pending.push({ *sequence, intent.intent });
    return sends;
}

Sends Typing::opened(
    std::optional<std::uint32_t> shown_channel, std::optional<PageRef> shown_page, std::uint32_t now_ms)
{
    Sends sends;
    std::optional<PageRef> target;
    // A page of a channel other than the shown one gives no target.
    if (shown_page && shown_channel == shown_page->channel) target = shown_page;
    if (shown_channel == m_shown && target == m_target) return sends;

    const auto old_shown = m_shown;
    const auto old_target = m_target;
    m_shown = shown_channel;
    m_target = target;
    if (target) {
        // The page last reported for the cursor dates from before this target; kept, it would be
        // told as the cursor's page now. The cursor record itself stays, so it shows again when
        // its own page returns.
        if (const auto found = m_channels.find(target->channel); found != m_channels.end())
            found->second.cursor_page.reset();
    }

    // The channel left is handled first, so its FocusOut precedes the new channel's FocusIn. When
    // both are the same channel, the second call finds nothing to send.
    if (old_shown) focus_and_page(*old_shown, now_ms, sends);
    if (m_shown) focus_and_page(*m_shown, now_ms, sends);
    // With no new target, tell_interface would say nothing, so the old page gets an empty state
    // that takes back its keys and cursor.
    if (old_target && !m_target)
        sends.emplace_back(TypingState { .channel = old_target->channel, .page = old_target->page });
    tell_interface(sends);
    return sends;
}

Sends Typing::focused(bool has_focus, std::uint32_t now_ms)
{
    Sends sends;
    // Kept even when no channel is shown, and applied by the next focus_and_page.
    m_unfocused = !has_focus;
    if (m_shown) focus_and_page(*m_shown, now_ms, sends);
    return sends;
}

Sends Typing::editing(bool is_editing, std::uint32_t now_ms)
{
    Sends sends;
    m_editing = is_editing;
    if (m_shown) focus_and_page(*m_shown, now_ms, sends);
    return sends;
}

// Refuses the offers that have run out. The target's state is told once, however many channels
// were refused.
Sends Typing::tick(std::uint32_t now_ms)
{
    Sends sends;
    bool any = false;
    for (auto& [number, typing] : m_channels) {
        if (typing.session.state() != State::Offered) continue;
        if (now_ms - typing.offered_at_ms < OFFER_TIMEOUT_MS) continue;
        typing.session.set_state(State::Refused);
        any = true;
    }
    if (any) tell_interface(sends);
    return sends;
}

// True while an offer is open, that is, while tick still has a timeout to watch.
bool Typing::waiting() const
{
    return std::ranges::any_of(
        m_channels, [](const auto& entry) { return entry.second.session.state() == State::Offered; });
}

bool Typing::page_takes_keys() const
{
    return m_target && takes_keys(m_target->channel);
}

// Drops the session, its open pairs and its capabilities without sending anything. The shown
// channel and the target stay as they are; until the channel reports again, its state is the empty
// one.
void Typing::channel_gone(std::uint32_t channel)
{
    m_channels.erase(channel);
}

} // namespace brimtal::typing
