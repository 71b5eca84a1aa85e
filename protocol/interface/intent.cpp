/*
 * Carries one user input action over the wire as a type byte and its fields, and checks separately
 * that the action can become an input event. The writer finds the type byte and the field writer
 * from the variant alternative held; the reader switches on that byte and builds the same
 * alternative, with shared helpers for texts and pointers. Neither of them calls check_intent,
 * which builds the event and encodes it into a scratch buffer just to learn whether that works. It
 * is stricter than the reader in places: an empty typed text can be read but does not pass the
 * check.
 */
#include "protocol/interface/intent.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_input/event/encode.hpp"
#include "protocol/kinds.hpp"
#include "protocol/text.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

namespace protocol::interface::to_core {

namespace {

using brimtal_input::event::InputEvent;
using brimtal_input::event::KeyAction;
using brimtal_input::event::MouseAction;

using error::invalid;

// One bound serves both enumerations, so a further action for keys or the mouse alone needs a
// bound of its own.
constexpr std::uint8_t LAST_ACTION = 2; // release for keys, move for the mouse
constexpr std::uint8_t KEY_KIND_CHARACTER = 0;
constexpr std::uint8_t KEY_KIND_NAMED = 1;

// The surrogate range is cut out: 0xD7FF and 0xE000 pass, 0xD800 and 0xDFFF do not.
constexpr bool is_scalar_value(std::uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// A key's character and its base: Unicode scalar values ("character").
constexpr bool key_value_ok(bool named, std::uint32_t value)
{
    // The value of a named key is not tested here; only a character has to be a scalar value.
    return named || is_scalar_value(value);
}
// An absent base passes. NO_BASE as a present value is refused because the reader would take it
// for no base; it lies above 0x10FFFF, so no real character collides with it.
constexpr bool base_ok(std::optional<std::uint32_t> base)
{
    return !base || (*base != NO_BASE && is_scalar_value(*base));
}

// A raw text: u16 length and UTF-8 bytes, control characters allowed.
std::expected<void, ProtocolError> write_raw_text(wire::Payload& payload, std::string_view text, std::size_t limit_bytes)
{
    // The second test keeps the u16 length from wrapping should a caller pass a larger limit; the
    // limits used in this file all lie below it. Both this and the UTF-8 test come before the
    // first put, so a refused text adds nothing to the payload.
    if (text.size() > limit_bytes || text.size() > std::numeric_limits<std::uint16_t>::max())
        return std::unexpected(ProtocolError::too_long(text.size()));
    if (!text::is_utf8(text)) return std::unexpected(invalid("text not UTF-8"));
    payload.put_u16(static_cast<std::uint16_t>(text.size()));
    payload.put_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return {};
}

std::expected<std::string, ProtocolError> read_raw_text(wire::Cursor& cursor, std::size_t limit_bytes)
{
    const std::uint16_t length_bytes = TRY(cursor.u16());
    // Testing the claimed length before taking the bytes reports an oversized text as too long,
    // even when the payload is also cut short.
    if (length_bytes > limit_bytes) return std::unexpected(ProtocolError::too_long(length_bytes));
    const auto bytes = TRY(cursor.bytes(length_bytes));
    // The text is copied into its own string, so the result does not depend on the cursor's
    // buffer.
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text::is_utf8(text)) return std::unexpected(invalid("text not UTF-8"));
    return text;
}

// Columns and rows count from 0, so a value equal to the maximum is already outside. A flag byte
// tells whether two pixel coordinates follow: a pointer takes 10 bytes without them and 18 with
// them.
std::expected<void, ProtocolError> write_pointer(wire::Payload& payload, const Pointer& pointer)
{
    if (pointer.column >= brimtal_input::event::MAX_COLUMNS || pointer.row >= brimtal_input::event::MAX_ROWS)
        return std::unexpected(invalid("cell"));
    payload.put_u32(pointer.column);
    payload.put_u32(pointer.row);
    payload.put_u8(pointer.pixel ? 1 : 0);
    if (pointer.pixel) {
        payload.put_u32(pointer.pixel->x);
        payload.put_u32(pointer.pixel->y);
    }
    payload.put_u8(pointer.modifiers);
    return {};
}

std::expected<Pointer, ProtocolError> read_pointer(wire::Cursor& cursor)
{
    Pointer pointer;
    pointer.column = TRY(cursor.u32());
    pointer.row = TRY(cursor.u32());
    if (pointer.column >= brimtal_input::event::MAX_COLUMNS || pointer.row >= brimtal_input::event::MAX_ROWS)
        return std::unexpected(invalid("cell"));
    // When the flag is 0, `pixel` stays empty and the next byte is already the modifiers.
    if (TRY(cursor.flag("pixels"))) {
        const std::uint32_t x = TRY(cursor.u32());
        const std::uint32_t y = TRY(cursor.u32());
        pointer.pixel = brimtal_input::event::Pixel { x, y };
    }
    pointer.modifiers = TRY(cursor.u8());
    return pointer;
}

// The action, value and base are tested before the first put; a text is tested only when its turn
// comes, after the fields ahead of it are written. A key without text takes 12 bytes: action,
// kind, four of value, modifiers, text flag and four of base.
std::expected<void, ProtocolError> write_fields(wire::Payload& payload, const Intent::Key& key)
{
    const auto action = static_cast<std::uint8_t>(key.action);
    if (action > LAST_ACTION) return std::unexpected(invalid("key action"));
    if (!key_value_ok(key.named, key.value) || !base_ok(key.base)) return std::unexpected(invalid("character"));
    payload.put_u8(action);
    payload.put_u8(key.named ? KEY_KIND_NAMED : KEY_KIND_CHARACTER);
    payload.put_u32(key.value);
    payload.put_u8(key.modifiers);
    payload.put_u8(key.text ? 1 : 0);
    if (key.text) TRY(write_raw_text(payload, *key.text, MAX_KEY_TEXT_BYTES));
    // The base has no flag byte of its own: NO_BASE marks its absence, so these four bytes are
    // written for each key.
    payload.put_u32(key.base.value_or(NO_BASE));
    return {};
}

std::expected<Intent::Key, ProtocolError> read_key(wire::Cursor& cursor)
{
    Intent::Key key;
    key.action = static_cast<KeyAction>(TRY(cursor.choice(LAST_ACTION, "key action")));
    key.named = TRY(cursor.choice(KEY_KIND_NAMED, "key kind")) == KEY_KIND_NAMED;
    key.value = TRY(cursor.u32());
    if (!key_value_ok(key.named, key.value)) return std::unexpected(invalid("character"));
    key.modifiers = TRY(cursor.u8());
    if (TRY(cursor.flag("key text"))) key.text = TRY(read_raw_text(cursor, MAX_KEY_TEXT_BYTES));
    const std::uint32_t base = TRY(cursor.u32());
    // Only NO_BASE leaves the base empty; any other number must be a scalar value, the same rule
    // that base_ok applies on writing.
    if (base != NO_BASE) {
        if (!is_scalar_value(base)) return std::unexpected(invalid("character"));
        key.base = base;
    }
    return key;
}

// Typed and pasted text have identical fields, so the type byte alone tells them apart.
std::expected<void, ProtocolError> write_fields(wire::Payload& payload, const Intent::Text& typed)
{
    return write_raw_text(payload, typed.text, MAX_TYPED_TEXT_BYTES);
}

std::expected<void, ProtocolError> write_fields(wire::Payload& payload, const Intent::Mouse& mouse)
{
    const auto action = static_cast<std::uint8_t>(mouse.action);
    if (action > LAST_ACTION) return std::unexpected(invalid("mouse action"));
    payload.put_u8(action);
    payload.put_u8(mouse.button);
    return write_pointer(payload, mouse.pointer);
}

std::expected<void, ProtocolError> write_fields(wire::Payload& payload, const Intent::Wheel& wheel)
{
    // The signed deltas go out as two's complement bits: dy = -3 becomes 0xFFFFFFFD, and
    // read_intent casts it back.
    payload.put_u32(static_cast<std::uint32_t>(wheel.dx));
    payload.put_u32(static_cast<std::uint32_t>(wheel.dy));
    return write_pointer(payload, wheel.pointer);
}

std::expected<void, ProtocolError> write_fields(wire::Payload& payload, const Intent::Paste& paste)
{
    return write_raw_text(payload, paste.text, MAX_TYPED_TEXT_BYTES);
}

std::expected<void, ProtocolError> write_fields(wire::Payload& payload, const Intent::Compose& compose)
{
    payload.put_u32(compose.cursor);
    return write_raw_text(payload, compose.text, MAX_COMPOSE_BYTES);
}

// Column and row are written even when `leave` is set, so the reader can take three bytes in
// either case.
std::expected<void, ProtocolError> write_fields(wire::Payload& payload, const Intent::Hover& hover)
{
    payload.put_u8(hover.leave ? 1 : 0);
    payload.put_u8(hover.column);
    payload.put_u8(hover.row);
    return {};
}

} // namespace

// write_intent indexes TYPES by the variant's position, so the table needs one entry for each
// alternative, in the same order. The size comparison catches a missing entry but not two entries
// that were swapped.
static_assert(selectors_unique(Intent::TYPES) && Intent::TYPES.size() == std::variant_size_v<decltype(Intent::value)>);

std::expected<void, ProtocolError> write_intent(wire::Payload& payload, const Intent& intent)
{
    payload.put_u8(std::to_underlying(Intent::TYPES[intent.value.index()]));
    // The overload is chosen by the type of the alternative, so a new alternative does not compile
    // until it has a write_fields.
    return std::visit([&](const auto& fields) { return write_fields(payload, fields); }, intent.value);
}

// Reads one intent and leaves whatever follows it in the cursor for the caller.
std::expected<Intent, ProtocolError> read_intent(wire::Cursor& cursor)
{
    const std::uint8_t type = TRY(cursor.u8());
    switch (type) {
    case std::to_underlying(Intent::Type::Key):
        return Intent { TRY(read_key(cursor)) };
    case std::to_underlying(Intent::Type::Text):
        return Intent { Intent::Text { TRY(read_raw_text(cursor, MAX_TYPED_TEXT_BYTES)) } };
    case std::to_underlying(Intent::Type::Mouse): {
        Intent::Mouse mouse;
        // The bound is applied before the cast, so the enumeration only receives 0 to 2.
        mouse.action = static_cast<MouseAction>(TRY(cursor.choice(LAST_ACTION, "mouse action")));
        mouse.button = TRY(cursor.u8());
        mouse.pointer = TRY(read_pointer(cursor));
        return Intent { mouse };
    }
    case std::to_underlying(Intent::Type::Wheel): {
        Intent::Wheel wheel;
        wheel.dx = static_cast<std::int32_t>(TRY(cursor.u32()));
        wheel.dy = static_cast<std::int32_t>(TRY(cursor.u32()));
        wheel.pointer = TRY(read_pointer(cursor));
        return Intent { wheel };
    }
    case std::to_underlying(Intent::Type::Paste):
        return Intent { Intent::Paste { TRY(read_raw_text(cursor, MAX_TYPED_TEXT_BYTES)) } };
    case std::to_underlying(Intent::Type::Compose): {
        Intent::Compose compose;
        compose.cursor = TRY(cursor.u32());
        compose.text = TRY(read_raw_text(cursor, MAX_COMPOSE_BYTES));
        return Intent { std::move(compose) };
    }
    case std::to_underlying(Intent::Type::Hover): {
        Intent::Hover hover;
        hover.leave = TRY(cursor.flag("leave"));
        hover.column = TRY(cursor.u8());
        hover.row = TRY(cursor.u8());
        return Intent { hover };
    }
    // The type byte decides which fields follow, so after an unknown one nothing more can be read.
    default:
        return std::unexpected(invalid("intent"));
    }
}

} // namespace protocol::interface::to_core

namespace protocol::interface {

namespace {

using brimtal_input::event::InputEvent;
using to_core::Intent;

// The input event the core makes of an intent, or none when a text is over
// its limit. Its texts are views into the intent.
std::optional<InputEvent> event_of(const Intent::Key& key)
{
    // Exactly 32 bytes still pass; a key without text skips the test.
    if (key.text && key.text->size() > to_core::MAX_KEY_TEXT_BYTES) return std::nullopt;
    InputEvent::Key event { .action = key.action, .named = key.named, .value = key.value, .modifiers = key.modifiers };
    if (key.text) event.text = std::string_view(*key.text);
    event.base = key.base;
    return InputEvent { event };
}

// Typed text may hold a tab or a line break that a text run of the input
// encoding cannot carry; what reaches a channel is the core's to decide, so
// the wire checks the text as the paste form, which carries any character.
std::optional<InputEvent> event_of(const Intent::Text& typed)
{
    // An empty typed text gives no event, whereas the overload for pastes tests only the upper
    // limit and leaves an empty one to the encoder.
    if (typed.text.empty() || typed.text.size() > to_core::MAX_TYPED_TEXT_BYTES) return std::nullopt;
    return InputEvent { InputEvent::Paste { typed.text } };
}

// A mouse action holds no text, so there is no limit to test and an event always results; whether
// its values are acceptable is for the encoder to say. Wheel and hover work the same way.
std::optional<InputEvent> event_of(const Intent::Mouse& mouse)
{
    return InputEvent { InputEvent::Mouse { mouse.action, mouse.button, mouse.pointer } };
}

std::optional<InputEvent> event_of(const Intent::Wheel& wheel)
{
    return InputEvent { InputEvent::Wheel { wheel.dx, wheel.dy, wheel.pointer } };
}

std::optional<InputEvent> event_of(const Intent::Paste& paste)
{
    if (paste.text.size() > to_core::MAX_TYPED_TEXT_BYTES) return std::nullopt;
    return InputEvent { InputEvent::Paste { paste.text } };
}

std::optional<InputEvent> event_of(const Intent::Compose& compose)
{
    if (compose.text.size() > to_core::MAX_COMPOSE_BYTES) return std::nullopt;
    return InputEvent { InputEvent::Compose { compose.cursor, compose.text } };
}

std::optional<InputEvent> event_of(const Intent::Hover& hover)
{
    return InputEvent { InputEvent::Hover { hover.leave, hover.column, hover.row } };
}

} // namespace

std::expected<void, error::ProtocolError> check_intent(const Intent& intent)
{
    // The lambda takes the alternative by reference because the event's texts are views: a copy
    // made for the call would be gone before the event is encoded. The event is used only within
    // this function, while the intent is still alive.
    const auto event = std::visit([](const auto& fields) { return event_of(fields); }, intent.value);
    if (!event) return std::unexpected(error::ProtocolError::invalid("intent"));
    // The buffer is left uninitialised, as only the success of the write counts and its bytes are
    // not read here. Its size is the limit that the encoded event has to fit.
    std::array<std::uint8_t, brimtal_input::event::MAX_MESSAGE_BYTES> scratch;
    if (!brimtal_input::event::encode::write(*event, scratch))
        return std::unexpected(error::ProtocolError::invalid("intent"));
    return {};
}

} // namespace protocol::interface
