/*
 * Writes one input event or text run into the caller's area and returns the bytes used. Text is
 * copied bare; other events go through a Writer as 0xFF, a type byte and their fields, in the
 * order the decoder reads them. The writers check little themselves: write() decodes its own
 * output at the end and refuses an event that does not come back equal. Range rules therefore live
 * in the decoder, and a change to a field's layout has to be made on both sides.
 */
#include "brimtal_input/event/encode.hpp"

#include "brimtal_input/event/decode.hpp"
#include "brimtal_base/utf8.hpp"
#include "brimtal_input/wire.hpp"
#include "brimtal_base/try.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace brimtal_input::event::encode {

namespace utf8 = brimtal_base::utf8;

namespace {

using wire::lift;
using wire::Writer;

// The smallest areas that can hold a flags byte after 0xFF and the type,
// and MOUSE's button after it.
constexpr std::size_t FLAGS_EVENT_MIN_BYTES = 3;
constexpr std::size_t MOUSE_MIN_BYTES = 4;
// A HOVER body: flags, then column and row as varints.
constexpr std::size_t MAX_HOVER_BODY_BYTES = 1 + 2 * wire::MAX_VARINT_BYTES;

std::expected<void, InputError> header(Writer& w, Type type)
{
    TRY(lift(w.u8(EVENT_BYTE)));
    return lift(w.u8(static_cast<std::uint8_t>(type)));
}

// The optional parts carry no mark of their own, so the conditions here must match those in
// pointer_flags, which the caller writes earlier.
std::expected<void, InputError> write_cell(Writer& w, const PointerCell& cell)
{
    TRY(lift(w.uv(cell.column)));
    TRY(lift(w.uv(cell.row)));
    if (cell.pixel) {
        TRY(lift(w.uv(cell.pixel->x)));
        TRY(lift(w.uv(cell.pixel->y)));
    }
    if (cell.modifiers != 0)
        TRY(lift(w.u8(cell.modifiers)));
    return {};
}

// A cell with pixels and modifiers gives 0x0C. Bits 0 and 1 stay clear, leaving room for the mouse
// action.
std::uint8_t pointer_flags(const PointerCell& cell)
{
    return static_cast<std::uint8_t>((cell.pixel ? 0x04 : 0) | (cell.modifiers != 0 ? 0x08 : 0));
}

// Needs no Writer, since a text run has neither header nor length. Empty text comes out as 0
// bytes, which read_back refuses because they decode to no item.
std::expected<std::size_t, InputError> write_text(const InputEvent::Text& text, std::span<std::uint8_t> area)
{
    if (utf8::has_control(text.text))
        return std::unexpected(InputError::control_character());
    if (text.text.size() > area.size())
        return std::unexpected(error::no_room());
    std::ranges::copy(utf8::as_bytes(text.text), area.begin());
    return text.text.size();
}

std::expected<void, InputError> write_key(Writer& w, const InputEvent::Key& key)
{
    // Tested up front, so an area too small for the flags byte fails before the header is written.
    if (w.capacity() < FLAGS_EVENT_MIN_BYTES)
        return std::unexpected(error::no_room());
    // The action fills bits 0 and 1, the rest say which fields follow: releasing a named key
    // without modifiers, text or base gives 0x02 | 0x04 = 0x06.
    const auto flags = static_cast<std::uint8_t>(static_cast<std::uint8_t>(key.action) | (key.named ? 0x04 : 0)
        | (key.modifiers != 0 ? 0x08 : 0) | (key.text ? 0x10 : 0) | (key.base ? 0x20 : 0));
    TRY(header(w, Type::Key));
    TRY(lift(w.u8(flags)));
    TRY(lift(w.uv(key.value)));
    // Zero modifiers are left out along with their flag; read_key refuses a modifiers byte of 0.
    if (key.modifiers != 0)
        TRY(lift(w.u8(key.modifiers)));
    if (key.text)
        TRY(lift(w.str(*key.text, MAX_KEY_TEXT_BYTES)));
    if (key.base)
        TRY(lift(w.uv(*key.base)));
    return {};
}

std::expected<void, InputError> write_mouse(Writer& w, const InputEvent::Mouse& mouse)
{
    if (w.capacity() < MOUSE_MIN_BYTES)
        return std::unexpected(error::no_room());
    TRY(header(w, Type::Mouse));
    TRY(lift(w.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(mouse.action) | pointer_flags(mouse.cell)))));
    TRY(lift(w.u8(mouse.button)));
    return write_cell(w, mouse.cell);
}

std::expected<void, InputError> write_wheel(Writer& w, const InputEvent::Wheel& wheel)
{
    if (w.capacity() < FLAGS_EVENT_MIN_BYTES)
        return std::unexpected(error::no_room());
    TRY(header(w, Type::Wheel));
    TRY(lift(w.u8(pointer_flags(wheel.cell))));
    TRY(lift(w.sv(wheel.dx)));
    TRY(lift(w.sv(wheel.dy)));
    return write_cell(w, wheel.cell);
}

std::expected<void, InputError> write_hello(Writer& w, const InputEvent::Hello& hello)
{
    const bool says_agent = (hello.capabilities & CAPABILITY_AGENT) != 0;
    // Refuses both mismatches, an agent without the bit and the bit without an agent. The reader
    // goes by the bit alone and would otherwise skip the string or look for one that is not there.
    if (says_agent != hello.agent.has_value())
        return std::unexpected(InputError::invalid("agent without its capability"));
    TRY(header(w, Type::Hello));
    TRY(lift(w.uv(hello.version)));
    TRY(lift(w.uv(hello.capabilities)));
    if (hello.agent)
        TRY(lift(w.str(*hello.agent, MAX_AGENT_BYTES)));
    return {};
}

std::expected<void, InputError> write_hover(Writer& w, const InputEvent::Hover& hover)
{
    // The body is built aside first because its length has to be written before it.
    std::array<std::uint8_t, MAX_HOVER_BODY_BYTES> body_area {};
    Writer body(body_area);
    // The body area is sized for the longest body: these cannot fail.
    (void)body.u8(hover.leave ? 1 : 0);
    (void)body.uv(hover.column);
    (void)body.uv(hover.row);
    TRY(header(w, Type::Hover));
    // Written as one plain byte but read back as a varint, so the body must stay short enough for
    // its length to fit a one-byte varint.
    TRY(lift(w.u8(static_cast<std::uint8_t>(body.length()))));
    return lift(w.bytes(body.written()));
}

std::expected<void, InputError> write_extension(Writer& w, const InputEvent::Extension& extension)
{
    // Hover's own 0x43 passes this range, but it never decodes as an Extension, so the read-back
    // fails for it.
    if (extension.kind < FIRST_EXTENSION_TYPE || extension.kind > LAST_EXTENSION_TYPE)
        return std::unexpected(InputError::unknown_type(extension.kind));
    // Only guards the cast to 32 bits. The 4,096 byte limit is applied when the decoder reads the
    // length back.
    if (extension.body.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(InputError::length());
    TRY(lift(w.u8(EVENT_BYTE)));
    TRY(lift(w.u8(extension.kind)));
    TRY(lift(w.uv(static_cast<std::uint32_t>(extension.body.size()))));
    return lift(w.bytes(extension.body));
}

// Writes an event (anything but a text run) with its 0xFF and type byte.
std::expected<void, InputError> write_event(Writer& w, const InputEvent& event)
{
    return std::visit(
        [&w]<typename E>(const E& e) -> std::expected<void, InputError> {
            if constexpr (std::is_same_v<E, InputEvent::Text>) {
                return std::unexpected(InputError::invalid("does not read back")); // handled by the caller
            } else if constexpr (std::is_same_v<E, InputEvent::Key>) {
                return write_key(w, e);
            } else if constexpr (std::is_same_v<E, InputEvent::Mouse>) {
                return write_mouse(w, e);
            } else if constexpr (std::is_same_v<E, InputEvent::Wheel>) {
                return write_wheel(w, e);
            } else if constexpr (std::is_same_v<E, InputEvent::Paste>) {
                TRY(header(w, Type::Paste));
                return lift(w.str(e.text, MAX_PASTE_BYTES));
            } else if constexpr (std::is_same_v<E, InputEvent::FocusIn>) {
                return header(w, Type::FocusIn);
            } else if constexpr (std::is_same_v<E, InputEvent::FocusOut>) {
                return header(w, Type::FocusOut);
            } else if constexpr (std::is_same_v<E, InputEvent::Resize>) {
                // Out-of-range columns or rows are written here all the same and refused on
                // reading back.
                TRY(header(w, Type::Resize));
                TRY(lift(w.uv(e.columns)));
                TRY(lift(w.uv(e.rows)));
                TRY(lift(w.uv(e.third)));
                return lift(w.uv(e.fourth));
            } else if constexpr (std::is_same_v<E, InputEvent::Compose>) {
                TRY(header(w, Type::Compose));
                TRY(lift(w.uv(e.cursor)));
                return lift(w.str(e.text, MAX_COMPOSE_BYTES));
            } else if constexpr (std::is_same_v<E, InputEvent::Hello>) {
                return write_hello(w, e);
            } else if constexpr (std::is_same_v<E, InputEvent::Page>) {
                TRY(header(w, Type::Page));
                return lift(w.uv(e.page));
            } else if constexpr (std::is_same_v<E, InputEvent::Hover>) {
                return write_hover(w, e);
            } else {
                // Stops the build when the variant gains an alternative without a branch here,
                // which would otherwise be taken for an extension.
                static_assert(std::is_same_v<E, InputEvent::Extension>);
                return write_extension(w, e);
            }
        },
        event.value);
}

// Decodes what was written: it must be the same event, taking every byte.
std::expected<void, InputError> read_back(const InputEvent& event, std::span<const std::uint8_t> written)
{
    const auto item = TRY(decode::read(written));
    // The length test catches output that decodes only in part: text ending in a cut character
    // gives a shorter item than was written.
    if (!item || item->length_bytes != written.size() || !(item->event == event))
        return std::unexpected(InputError::invalid("does not read back"));
    return {};
}

} // namespace

// Returns the number of bytes at the front of the area that form the item. On failure the area may
// already hold bytes of the refused event, so its content must not be used.
std::expected<std::size_t, InputError> write(const InputEvent& event, std::span<std::uint8_t> area)
{
    std::size_t length = 0;
    if (const auto* text = std::get_if<InputEvent::Text>(&event.value)) {
        length = TRY(write_text(*text, area));
    } else {
        if (area.empty())
            return std::unexpected(error::no_room());
        Writer w(area);
        TRY(write_event(w, event));
        length = w.length();
    }
    // The decoder's own refusal is passed on: page 0x99 is written without complaint, then fails
    // here as an invalid "page".
    TRY(read_back(event, area.first(length)));
    return length;
}

} // namespace brimtal_input::event::encode
