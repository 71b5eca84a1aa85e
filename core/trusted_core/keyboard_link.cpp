/*
 * Runs the phone keyboard helper and passes input from it and from the interface. Requests enter
 * through start_keyboard and KeyboardArms, which open or close the panel or hand input to the
 * typing model. The helper's messages enter through on_keyboard and Relayed, which update the
 * phone's state in KeyboardLink or send a key or text to the window. A closed helper moves from
 * the keyboard slot to stopping_keyboard for its grace time, and the serial number given at launch
 * tells its late messages and its end from those of a newer one.
 */
#include "core/trusted_core/keyboard_link.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/try.hpp"
#include "core/trusted_core/readers.hpp"
#include "core/trusted_core/timers.hpp"
#include "core/trusted_core/updates.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>
#include <vector>

namespace brimtal::trusted_core {

namespace {

using brimtal_input::event::InputEvent;
using protocol::interface::to_core::Intent;
using protocol::interface::to_core::ToCore;
namespace keyboard_from = protocol::keyboard::from;

inline constexpr std::string_view NO_BROKER = "no broker: this trusted core starts nothing";
// A cell handed to the links model is clamped to a byte.
inline constexpr std::uint32_t MAX_CELL = 255;

// Changes only the link; callers follow it with send_phone so that the window learns of it.
// phone_flags keeps its last value.
void clear_phone(KeyboardLink& link, std::uint8_t state)
{
    link.phone_qr.reset();
    link.phone_pin.reset();
    link.phone_state = state;
}

// Starts the relay under the settings' proxy with its reader and outbox, in
// the keyboard's slot.
Done launch_keyboard(KeyboardLink& link, Telling& telling, Broker* broker, const settings::Settings& settings,
    const EventSender& events)
{
    // Without a proxy in the settings the helper gets no arguments.
    std::vector<std::string> arguments;
    if (settings.proxy) {
        arguments.emplace_back("--proxy");
        arguments.push_back(settings.proxy->url());
    }
    if (!broker) return std::unexpected(std::string(NO_BROKER));
    Spawned child = TRY(start_helper(*broker, Program::PhoneKeyboard, arguments, false));
    // The helper is of use only with both its output and its input, so one that lacks either is
    // stopped here and no process is left behind.
    if (child.stdout_fd.get() < 0) {
        stop_helper(child);
        return std::unexpected(std::string("the phone keyboard has no output"));
    }
    if (child.stdin_fd.get() < 0) {
        child.stdout_fd.reset();
        stop_helper(child);
        return std::unexpected(std::string("the phone keyboard has no input"));
    }
    // release gives the descriptor up to the outbox, so child no longer owns it when it is moved
    // into the slot.
    std::unique_ptr<outbox::Outbox> outbox = outbox::open(child.stdin_fd.release());
    // The number is raised before the reader starts, because the reader's events carry it.
    link.keyboard_serial += 1;
    read_keyboard(child.stdout_fd.release(), link.keyboard_serial, events);
    log_confined(telling, fmt::format("phone keyboard: confined: {}", child.helper.report.display()));
    // The slot is filled last, so a launch that fails on the way leaves it empty.
    link.keyboard = ProcessHelper { std::move(child), std::move(outbox) };
    return {};
}

// A helper that still runs, such as one whose phone went on typing after the panel closed, is used
// again and its present state is sent. A failed launch isn't returned as an error; the window gets
// the ended state instead.
Done open_panel(KeyboardLink& link, Telling& telling, Broker* broker, const settings::Settings& settings,
    const EventSender& events)
{
    if (link.keyboard) return send_phone(link, telling);
    if (auto launched = launch_keyboard(link, telling, broker, settings, events); !launched) {
        // The browser goes on without the phone keyboard: the panel says it ended.
        telling.report_limited(Refusal::KeyboardNotStarted, std::nullopt, ConsoleLevel::Error, launched.error());
        clear_phone(link, PHONE_ENDED);
        return send_phone(link, telling);
    }
    // State 0 stands until the new helper reports its own, and no code or PIN of an earlier helper
    // is shown.
    clear_phone(link, 0);
    return send_phone(link, telling);
}

// A phone in state 2 keeps typing with the panel closed; otherwise the
// keyboard's input is closed and it has a while to end by itself from `now`.
Done close_panel(KeyboardLink& link, Telling& telling, Instant now)
{
    // Nothing is sent in these cases, as the phone's state hasn't changed.
    if (link.phone_state == PHONE_TYPING || !link.keyboard) return {};
    ProcessHelper taken = std::move(*link.keyboard);
    link.keyboard.reset();
    // Dropping the outbox closes the helper's input, which has to happen now for the grace time to
    // be of use.
    taken.outbox.reset();
    // There is one slot for a stopping helper. If number 5 is still in its grace time when number
    // 6 is closed, 5 is stopped at once to make room.
    if (link.stopping_keyboard) {
        StoppingKeyboard older = std::move(*link.stopping_keyboard);
        link.stopping_keyboard.reset();
        stop_helper(older.helper.child);
    }
    // The serial is kept with the helper so that on_keyboard_ended can recognise its end even
    // after a newer one was started.
    link.stopping_keyboard
        = StoppingKeyboard { std::move(taken), link.keyboard_serial, later(now, KEYBOARD_GRACE) };
    clear_phone(link, PHONE_ENDED);
    return send_phone(link, telling);
}

// The input event the core makes of the interface's intent; none for a
// text over its limit. Its texts are views into the intent.
std::optional<InputEvent> input_event(const Intent& intent)
{
    // Each kind of intent is matched at compile time. The last branch takes whatever isn't named
    // above it, so a new kind needs its own branch unless it has the fields of a hover.
    return std::visit(
        [](const auto& fields) -> std::optional<InputEvent> {
            using Fields = std::decay_t<decltype(fields)>;
            if constexpr (std::is_same_v<Fields, Intent::Key>) {
                InputEvent::Key key { .action = fields.action,
                    .named = fields.named,
                    .value = fields.value,
                    .modifiers = fields.modifiers };
                // A key may come without text; the event's text then stays unset rather than
                // empty.
                if (fields.text) key.text = std::string_view(*fields.text);
                key.base = fields.base;
                return InputEvent { key };
            } else if constexpr (std::is_same_v<Fields, Intent::Text>) {
                return InputEvent { InputEvent::Text { fields.text } };
            } else if constexpr (std::is_same_v<Fields, Intent::Mouse>) {
                return InputEvent { InputEvent::Mouse { fields.action, fields.button, fields.pointer } };
            } else if constexpr (std::is_same_v<Fields, Intent::Wheel>) {
                return InputEvent { InputEvent::Wheel { fields.dx, fields.dy, fields.pointer } };
            } else if constexpr (std::is_same_v<Fields, Intent::Paste>) {
                return InputEvent { InputEvent::Paste { fields.text } };
            } else if constexpr (std::is_same_v<Fields, Intent::Compose>) {
                return InputEvent { InputEvent::Compose { fields.cursor, fields.text } };
            } else {
                return InputEvent { InputEvent::Hover { fields.leave, fields.column, fields.row } };
            }
        },
        intent.value);
}

// A pointer move passes only where it may change the highlighted link, a
// press only on a control; everything else always.
bool passes(const links::Links& links, const ToCore::TerminalInput& input)
{
    const auto* mouse = std::get_if<Intent::Mouse>(&input.intent.value);
    if (!mouse) return true;
    const links::PageKey key { input.page.channel, input.page.page };
    // A pointer at column 300 and row 12 is looked up as column 255 and row 12. Only the lookup is
    // clamped; the event passed on keeps its own cells.
    const unsigned column = std::min(mouse->pointer.column, MAX_CELL);
    const unsigned row = std::min(mouse->pointer.row, MAX_CELL);
    switch (mouse->action) {
    case brimtal_input::event::MouseAction::Move:
        return links.may_move(key, column, row);
    case brimtal_input::event::MouseAction::Press:
        return links.is_control_at(key, column, row);
    // A release passes even where its press was held back, so a button that went down on a control
    // can't seem stuck when it comes up elsewhere.
    case brimtal_input::event::MouseAction::Release:
        return true;
    }
    return true;
}

// Input that is held back counts as success. The filter runs first, so a pointer move that can't
// matter never reaches the typing model.
Done terminal_input(Core& core, const ToCore::TerminalInput& input)
{
    if (!passes(core.links, input)) return {};
    const std::optional<InputEvent> event = input_event(input.intent);
    if (!event) return {};
    // The page and event number travel with the event, so the typing model knows which page the
    // input was meant for.
    const typing::Intent intent {
        .channel = input.page.channel, .page = input.page.page, .intent = input.event_number, .event = *event
    };
    return deliver_typing(core, core.typing.input_intent(intent, typing_ms(core.elapsed_ms())));
}

// Has one overload for each kind of request and takes the request as an rvalue, so visit must be
// given a moved message.
struct KeyboardArms {
    Core& core;

    Done operator()(ToCore::PhonePanel&& panel) const
    {
        return panel.open
            ? open_panel(core.keyboard_link, core, core.broker.get(), core.settings, core.events)
            : close_panel(core.keyboard_link, core, core.now());
    }
    // The write only fills the outbox, which flush_outboxes hands over. With no keyboard running
    // there is nothing to finish and the request is dropped.
    Done operator()(ToCore::PhoneFinish&&) const
    {
        const std::optional<ProcessHelper>& keyboard = core.keyboard_link.keyboard;
        if (keyboard && keyboard->outbox) (void)protocol::keyboard::write_to_keyboard(*keyboard->outbox);
        return {};
    }
    Done operator()(ToCore::Editing&& editing) const
    {
        return deliver_typing(core, core.typing.editing(editing.editing, typing_ms(core.elapsed_ms())));
    }
    Done operator()(ToCore::TerminalInput&& input) const { return terminal_input(core, input); }
};
// A request kind added without an overload stops the build here.
static_assert(brimtal_base::every_kind::HandlesEveryKind<KeyboardArms, KeyboardRequest>);

// All four references lead into the same core, so a change made through link is seen by whatever
// reads core.keyboard_link afterwards. Codes and states go through tell_paced, while keys and
// texts are sent to the window directly.
struct Relayed {
    Core& core;
    KeyboardLink& link;
    Telling& telling;
    const typing::Typing& typing;

    Done operator()(keyboard_from::Qr&& qr) const
    {
        link.phone_qr = protocol::interface::panels::QrCode {
            qr.size, std::move(qr.modules)
        };
        link.phone_pin = std::move(qr.pin);
        return tell_paced(core, { page_updates::Kind::Phone }, false);
    }
    // The code and PIN serve to connect a phone. They are dropped once one types or the helper has
    // ended, so the window isn't sent them again.
    Done operator()(keyboard_from::State&& state) const
    {
        link.phone_state = state.state;
        link.phone_flags = state.detail;
        if (state.state == PHONE_TYPING || state.state == PHONE_ENDED) {
            link.phone_qr.reset();
            link.phone_pin.reset();
        }
        return tell_paced(core, { page_updates::Kind::Phone }, false);
    }
    // Keys count only while the phone is in its typing state. When the page takes no keys, just
    // the names that navigates_pages accepts get through.
    Done operator()(keyboard_from::Key&& key) const
    {
        if (link.phone_state != PHONE_TYPING) return {};
        if (!typing.page_takes_keys() && !protocol::keyboard::navigates_pages(key.name)) return {};
        return telling.to_window(ToInterface { ToInterface::PhoneKey {
            ToInterface::PhoneKey::Key { .name = std::move(key.name), .flag = key.flag } } });
    }
    // Where the page takes keys the cleaned text passes; elsewhere only its digits do. There
    // \"a1b2\" becomes \"12\", and \"abc\" leaves nothing and isn't sent.
    Done operator()(keyboard_from::Text&& text) const
    {
        if (link.phone_state != PHONE_TYPING) return {};
        std::string passed;
        if (typing.page_takes_keys()) {
            passed = protocol::text::clean(text.text, PHONE_TEXT_BYTES);
        } else {
            passed = keep_digits(text.text, PHONE_TEXT_BYTES);
            if (passed.empty()) return {};
        }
        return telling.to_window(
            ToInterface { ToInterface::PhoneKey { ToInterface::PhoneKey::Text { std::move(passed) } } });
    }
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<Relayed, protocol::keyboard::FromKeyboard>);

} // namespace

// The cast keeps the low 32 bits, so the count starts again from 0 after 4,294,967,296 ms, about
// 49.7 days: 4,294,967,300 gives 4. Times made here must be compared with that wrap in mind.
std::uint32_t typing_ms(std::uint64_t elapsed_ms)
{
    return static_cast<std::uint32_t>(elapsed_ms);
}

// Takes every kind of KeyboardRequest, of which opening the panel is just one.
Done start_keyboard(Core& core, KeyboardRequest&& message)
{
    return std::visit(KeyboardArms { core }, std::move(message));
}

// A message counts only if it bears the newest serial and the keyboard slot is filled. Closing the
// panel empties the slot without raising the serial, so both tests are needed.
Done on_keyboard(Core& core, std::uint64_t id, protocol::keyboard::FromKeyboard&& message)
{
    KeyboardLink& link = core.keyboard_link;
    // A keyboard killed at the end of its grace may have left messages behind.
    if (id != link.keyboard_serial || !link.keyboard) return {};
    if (link.stopping_keyboard && link.stopping_keyboard->id == id) return {};
    return std::visit(Relayed { core, link, core, core.typing }, std::move(message));
}

Done on_keyboard_ended(KeyboardLink& link, Telling& telling, std::uint64_t id, const EndReason& reason)
{
    // This is tested first because a stopping helper may end while a newer one runs, which must be
    // left alone. The window isn't told, as close_panel already sent the ended state.
    if (link.stopping_keyboard && link.stopping_keyboard->id == id) {
        // A closed keyboard that ended by itself is waited for at once.
        StoppingKeyboard ended = std::move(*link.stopping_keyboard);
        link.stopping_keyboard.reset();
        stop_helper(ended.helper.child);
        return {};
    }
    // The end of a replaced keyboard, or of one already killed.
    if (id != link.keyboard_serial || !link.keyboard) return {};
    // An end without a reason is not reported as an error, but the panel still learns of it below.
    if (reason)
        telling.report(
            std::nullopt, ConsoleLevel::Error, fmt::format("the phone keyboard stopped: {}", *reason));
    // The helper leaves the slot before it is stopped, so the link never names one that is gone
    // and the next open_panel launches afresh.
    ProcessHelper ended = std::move(*link.keyboard);
    link.keyboard.reset();
    stop_helper(ended.child);
    ended.outbox.reset();
    clear_phone(link, PHONE_ENDED);
    return send_phone(link, telling);
}

// Sends the whole state each time, so the window needs no earlier message to make sense of it. The
// link keeps its code and PIN for the next call.
Done send_phone(const KeyboardLink& link, Telling& telling)
{
    return telling.to_window(ToInterface { ToInterface::Phone { .state = link.phone_state,
        .detail = link.phone_flags,
        .qr = link.phone_qr,
        .pin = link.phone_pin } });
}

// The line belongs to no channel, so none is given.
void log_confined(Telling& telling, std::string_view line)
{
    telling.log(std::nullopt, ConsoleLevel::Information, line);
}

// The limit counts digits kept, not characters read: with a limit of 3, \"1a234\" gives \"123\".
// Only ASCII digits pass, so the bytes of longer UTF-8 characters are skipped. A limit of 0 gives
// an empty string.
std::string keep_digits(std::string_view text, std::size_t limit)
{
    std::string digits;
    for (const char c : text) {
        if (digits.size() >= limit) break;
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    return digits;
}

} // namespace brimtal::trusted_core
