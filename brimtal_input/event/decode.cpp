/*
 * Decodes the item at the front of an input message, either a run of text or an event led by 0xFF.
 * The first byte picks the path: read_text_run takes everything up to the next 0xFF, while
 * read_event takes the type byte and lets read_fields choose a reader for the fields. All field
 * readers of an event advance one shared Reader, so its final position gives the item's length.
 * The first failure ends the decoding through TRY. A returned item takes at least one byte, which
 * lets a caller step through a message without stalling.
 */
#include "brimtal_input/event/decode.hpp"

#include "brimtal_input/keys.hpp"
#include "brimtal_base/utf8.hpp"
#include "brimtal_input/wire.hpp"
#include "brimtal_base/try.hpp"

namespace brimtal_input::event::decode {

namespace utf8 = brimtal_base::utf8;

namespace {

using wire::lift;
using wire::Reader;

// Flags of KEY events.
constexpr std::uint8_t KEY_NAMED = 0x04;
constexpr std::uint8_t KEY_MODIFIERS = 0x08;
constexpr std::uint8_t KEY_TEXT = 0x10;
constexpr std::uint8_t KEY_BASE = 0x20;
// The two action bits and the four flags above fill bits 0 to 5 without a gap (0x03 + 0x04 + 0x08
// + 0x10 + 0x20 = 0x3F), so a plain "greater than" finds an undefined bit.
constexpr std::uint8_t KEY_FLAGS_DEFINED = 0x3F;
// Flags of MOUSE and WHEEL events.
constexpr std::uint8_t POINTER_PIXEL = 0x04;
constexpr std::uint8_t POINTER_MODIFIERS = 0x08;
constexpr std::uint8_t MOUSE_FLAGS_DEFINED = 0x0F;
// Wheel events have no action, so bits 0 and 1 are undefined here. The value is 0x0C, and 0x01
// lies below it, which is why read_wheel tests with a mask and not by size.
constexpr std::uint8_t WHEEL_FLAGS_DEFINED = POINTER_PIXEL | POINTER_MODIFIERS;
// The action in bits 0 and 1; 3 is no action.
constexpr std::uint8_t ACTION_MASK = 0x03;
constexpr std::uint8_t NO_ACTION = 3;
// KEY, MOUSE and WHEEL need their flags byte: 0xFF, the type and the flags.
constexpr std::size_t FLAGS_EVENT_MIN_BYTES = 3;
// Valid page numbers of a PAGE event (0 is none).
constexpr std::uint32_t FIRST_PAGE = 0x100;
constexpr std::uint32_t LAST_PAGE = 0x8FF;

// Finds the end of the run, checks its bytes, and returns a view of them. Needs at least one byte,
// and the first must not be 0xFF; read() sees to both.
std::expected<Item, InputError> read_text_run(std::span<const std::uint8_t> bytes)
{
    std::size_t end = 1;
    while (end < bytes.size() && bytes[end] != EVENT_BYTE)
        ++end;
    auto run = bytes.first(end);

    // Runs before the UTF-8 check so that the failure names the offending byte, which NotUtf8
    // could not do.
    for (const std::uint8_t b : run)
        if (utf8::is_never_utf8(b))
            return std::unexpected(InputError::bad_byte(b));

    const utf8::Check form = utf8::check(run);
    switch (form.form) {
    case utf8::Form::Malformed:
        return std::unexpected(InputError::of(WireError::NotUtf8));
    case utf8::Form::CutShort:
        // The run ends inside a character: give the text before it; the
        // rest ends early when read on its own.
        if (form.valid_bytes == 0)
            return std::unexpected(error::ends_early());
        // For "a" followed by a lone 0xC3, valid_bytes is 1: this call gives "a" with length 1,
        // and the next call starts at 0xC3, has no valid bytes and ends early.
        run = run.first(form.valid_bytes);
        break;
    case utf8::Form::Whole:
        break;
    }

    const std::string_view text = utf8::as_text(run);
    if (utf8::has_control(text))
        return std::unexpected(InputError::control_character());
    // The length is that of the run after any cut, not of the bytes scanned, so the cut character
    // stays in front of the next read.
    return Item { InputEvent { InputEvent::Text { text } }, run.size() };
}

// Reads one varint and accepts it only as a printable character; the caller's field word tells a
// bad key from a bad base.
std::expected<std::uint32_t, InputError> printable_character(Reader& r, error::FieldWord field)
{
    const std::uint32_t c = TRY(lift(r.uv()));
    if (!utf8::is_printable_scalar(c))
        return std::unexpected(InputError::invalid(field));
    return c;
}

// The flags byte comes first because it decides which fields follow: value, then modifiers, text
// and base where flagged. Nothing on the wire marks a field, so this order must match write_key.
std::expected<InputEvent, InputError> read_key(Reader& r)
{
    const std::uint8_t flags = TRY(lift(r.u8()));
    if (flags > KEY_FLAGS_DEFINED)
        return std::unexpected(InputError::reserved_bits());
    const std::uint8_t action = flags & ACTION_MASK;
    if (action == NO_ACTION)
        return std::unexpected(InputError::invalid("key action"));

    InputEvent::Key key;
    key.action = static_cast<KeyAction>(action);
    key.named = (flags & KEY_NAMED) != 0;
    if (key.named) {
        key.value = TRY(lift(r.uv()));
        // A named key must have a code that the key table knows; an unnamed one is checked as a
        // character instead.
        if (!keys::name(key.value))
            return std::unexpected(InputError::invalid("functional code"));
    } else {
        key.value = TRY(printable_character(r, "key"));
    }
    if (flags & KEY_MODIFIERS) {
        key.modifiers = TRY(lift(r.u8()));
        // In the decoded key 0 means no modifiers, which is written by leaving the flag clear.
        // Refusing a 0 here keeps one encoding for that case.
        if (key.modifiers == 0)
            return std::unexpected(InputError::invalid("mods present and empty"));
    }
    if (flags & KEY_TEXT) {
        const std::string_view text = TRY(lift(r.str(MAX_KEY_TEXT_BYTES)));
        if (utf8::has_control(text))
            return std::unexpected(InputError::control_character());
        key.text = text;
    }
    if (flags & KEY_BASE)
        key.base = TRY(printable_character(r, "base"));
    return InputEvent { key };
}

// The tail shared by MOUSE and WHEEL. The caller has already read the flags and its own fields,
// and passes the flags on because they say whether pixels and modifiers follow. Pixels have no
// range check.
std::expected<PointerCell, InputError> read_pointer_cell(Reader& r, std::uint8_t flags)
{
    PointerCell cell;
    cell.column = TRY(lift(r.uv()));
    if (cell.column > MAX_POINTER_COLUMN)
        return std::unexpected(InputError::invalid("cell"));
    cell.row = TRY(lift(r.uv()));
    if (cell.row > MAX_POINTER_ROW)
        return std::unexpected(InputError::invalid("cell"));
    if (flags & POINTER_PIXEL) {
        Pixel pixel;
        pixel.x = TRY(lift(r.uv()));
        pixel.y = TRY(lift(r.uv()));
        cell.pixel = pixel;
    }
    if (flags & POINTER_MODIFIERS)
        cell.modifiers = TRY(lift(r.u8())); // taken as it is, 0 included
    return cell;
}

std::expected<InputEvent, InputError> read_mouse(Reader& r)
{
    const std::uint8_t flags = TRY(lift(r.u8()));
    if (flags > MOUSE_FLAGS_DEFINED)
        return std::unexpected(InputError::reserved_bits());
    const std::uint8_t action = flags & ACTION_MASK;
    if (action == NO_ACTION)
        return std::unexpected(InputError::invalid("mouse action"));
    InputEvent::Mouse mouse;
    mouse.action = static_cast<MouseAction>(action);
    // The button sits between the flags and the cell, and any byte value is accepted.
    mouse.button = TRY(lift(r.u8()));
    mouse.cell = TRY(read_pointer_cell(r, flags));
    return InputEvent { mouse };
}

std::expected<InputEvent, InputError> read_wheel(Reader& r)
{
    const std::uint8_t flags = TRY(lift(r.u8()));
    if ((flags & ~WHEEL_FLAGS_DEFINED) != 0)
        return std::unexpected(InputError::reserved_bits());
    InputEvent::Wheel wheel;
    wheel.dx = TRY(lift(r.sv()));
    wheel.dy = TRY(lift(r.sv()));
    wheel.cell = TRY(read_pointer_cell(r, flags));
    return InputEvent { wheel };
}

std::expected<InputEvent, InputError> read_resize(Reader& r)
{
    InputEvent::Resize resize;
    resize.columns = TRY(lift(r.uv()));
    if (resize.columns < 1 || resize.columns > MAX_COLUMNS)
        return std::unexpected(InputError::invalid("size"));
    resize.rows = TRY(lift(r.uv()));
    if (resize.rows < 1 || resize.rows > MAX_ROWS)
        return std::unexpected(InputError::invalid("size"));
    // Both values must be read although nothing checks them: otherwise the item's length would
    // fall short and their bytes would be taken for the next item.
    resize.third = TRY(lift(r.uv()));
    resize.fourth = TRY(lift(r.uv()));
    return InputEvent { resize };
}

std::expected<InputEvent, InputError> read_compose(Reader& r)
{
    InputEvent::Compose compose;
    compose.cursor = TRY(lift(r.uv()));
    compose.text = TRY(lift(r.str(MAX_COMPOSE_BYTES)));
    if (utf8::has_control(compose.text))
        return std::unexpected(InputError::control_character());
    // The count is in characters, not bytes, and a cursor after the last one is allowed: "abc"
    // takes 0 to 3, and a single two-byte character takes 0 or 1.
    if (compose.cursor > utf8::character_count(compose.text))
        return std::unexpected(InputError::invalid("compose cursor"));
    return InputEvent { compose };
}

bool is_printable_ascii(std::string_view text)
{
    for (const char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    return true;
}

std::expected<InputEvent, InputError> read_hello(Reader& r)
{
    InputEvent::Hello hello;
    hello.version = TRY(lift(r.uv()));
    hello.capabilities = TRY(lift(r.uv()));
    // The capability bit alone says whether an agent string follows. Other capability bits are
    // kept without a check.
    if (hello.capabilities & CAPABILITY_AGENT) {
        const std::string_view agent = TRY(lift(r.str(MAX_AGENT_BYTES)));
        if (!is_printable_ascii(agent))
            return std::unexpected(InputError::invalid("agent"));
        hello.agent = agent;
    }
    return InputEvent { hello };
}

std::expected<InputEvent, InputError> read_page(Reader& r)
{
    const std::uint32_t page = TRY(lift(r.uv()));
    // Checked at 32 bits, before the narrowing below: 0x10100 cut to 16 bits would pass as page
    // 0x100.
    if (page != 0 && (page < FIRST_PAGE || page > LAST_PAGE))
        return std::unexpected(InputError::invalid("page"));
    return InputEvent { InputEvent::Page { static_cast<std::uint16_t>(page) } };
}

// Reads from its own Reader over the extension body, so it cannot run into the next item. The body
// must be used up exactly; bytes left over are refused.
std::expected<InputEvent, InputError> read_hover(std::span<const std::uint8_t> body)
{
    Reader r(body);
    const std::uint8_t flags = TRY(lift(r.u8()));
    if (flags > 1)
        return std::unexpected(InputError::invalid("hover flags"));
    InputEvent::Hover hover;
    hover.leave = flags == 1;
    hover.column = TRY(lift(r.uv()));
    hover.row = TRY(lift(r.uv()));
    if (hover.column > MAX_POINTER_COLUMN || hover.row > MAX_POINTER_ROW || r.remaining() != 0)
        return std::unexpected(InputError::invalid("hover"));
    return InputEvent { hover };
}

std::expected<InputEvent, InputError> read_extension(Reader& r, std::uint8_t type)
{
    const std::uint32_t length = TRY(lift(r.uv()));
    // The limit is tested before the body is taken, so an oversized length is reported as such
    // even when the message ends earlier.
    if (length > MAX_EXTENSION_BODY_BYTES)
        return std::unexpected(InputError::length());
    // This moves the shared Reader past the whole body, so the item's length is right for Hover
    // too, whose fields are read separately.
    const auto body = TRY(lift(r.bytes(length)));
    if (type == static_cast<std::uint8_t>(Type::Hover))
        return read_hover(body);
    return InputEvent { InputEvent::Extension { type, body } };
}

bool is_extension_type(std::uint8_t type) { return type >= FIRST_EXTENSION_TYPE && type <= LAST_EXTENSION_TYPE; }

std::expected<InputEvent, InputError> read_fields(std::uint8_t type, Reader& r, std::size_t event_bytes)
{
    // The count includes the 0xFF and the type, and runs to the end of the slice, not of this
    // event. It only rules out a slice that stops right after the type.
    const bool has_flags_byte = event_bytes >= FLAGS_EVENT_MIN_BYTES;
    switch (type) {
    case static_cast<std::uint8_t>(Type::Key):
        if (!has_flags_byte)
            return std::unexpected(error::ends_early());
        return read_key(r);
    case static_cast<std::uint8_t>(Type::Mouse):
        if (!has_flags_byte)
            return std::unexpected(error::ends_early());
        return read_mouse(r);
    case static_cast<std::uint8_t>(Type::Wheel):
        if (!has_flags_byte)
            return std::unexpected(error::ends_early());
        return read_wheel(r);
    case static_cast<std::uint8_t>(Type::Paste):
        // No control character check follows, unlike for key and compose text.
        return InputEvent { InputEvent::Paste { TRY(lift(r.str(MAX_PASTE_BYTES))) } };
    case static_cast<std::uint8_t>(Type::FocusIn):
        return InputEvent { InputEvent::FocusIn {} };
    case static_cast<std::uint8_t>(Type::FocusOut):
        return InputEvent { InputEvent::FocusOut {} };
    case static_cast<std::uint8_t>(Type::Resize):
        return read_resize(r);
    case static_cast<std::uint8_t>(Type::Compose):
        return read_compose(r);
    case static_cast<std::uint8_t>(Type::Hello):
        return read_hello(r);
    case static_cast<std::uint8_t>(Type::Page):
        return read_page(r);
    // Hover (0x43) has no case of its own: it lies in the extension range and is picked out in
    // read_extension, after its length prefix.
    default:
        // Type bytes are open-ended on the wire: every other value is an
        // extension or unknown.
        if (is_extension_type(type))
            return read_extension(r, type);
        return std::unexpected(InputError::unknown_type(type));
    }
}

// The bytes before the fields: 0xFF and the type.
constexpr std::size_t EVENT_HEADER_BYTES = 2;

std::expected<Item, InputError> read_event(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < EVENT_HEADER_BYTES)
        return std::unexpected(error::ends_early());
    const std::uint8_t type = bytes[1];
    Reader r(bytes.subspan(EVENT_HEADER_BYTES));
    auto event = TRY(read_fields(type, r, bytes.size()));
    // The Reader started after the two header bytes, so they are added back: a FocusIn has no
    // fields, leaves the position at 0 and gives length 2.
    return Item { std::move(event), EVENT_HEADER_BYTES + r.position() };
}

} // namespace

// Empty input is not a failure but gives no item, which callers must tell apart from an error.
std::expected<std::optional<Item>, InputError> read(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    if (bytes[0] != EVENT_BYTE)
        return TRY(read_text_run(bytes));
    return TRY(read_event(bytes));
}

} // namespace brimtal_input::event::decode
