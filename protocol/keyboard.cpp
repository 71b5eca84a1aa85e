/*
 * Turns phone-keyboard messages into frames and back. Reading takes one frame, picks the parser by
 * its kind byte and checks the fields; writing makes the matching checks before a frame is sent,
 * so both ends share the same limits and the small predicates that test them. The fields carry few
 * lengths of their own: the modules' length follows from the QR size, and a key name or a text
 * runs to the end of the payload.
 */
#include "protocol/keyboard.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/heap_blocks.hpp"
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/try.hpp"
#include "protocol/frame.hpp"
#include "protocol/text.hpp"
#include "protocol/wire.hpp"

#include <algorithm>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // g++ 12's false report on moved message variants

namespace protocol::keyboard {

namespace {

constexpr std::string_view PAGE_KEYS[] = { "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "ColorF0Red",
    "ColorF1Green", "ColorF2Yellow", "ColorF3Blue" };

using error::invalid;

// The view borrows the payload's bytes, so callers copy it into a string before the message goes
// away.
std::string_view as_text(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

// True for an empty text as well, since no character fails the test.
bool is_digits_only(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_key_name(std::string_view name)
{
    return !name.empty() && text::is_utf8(name) && text::is_clean(name, MAX_KEY_NAME_BYTES);
}

bool is_phone_text(std::string_view t)
{
    return t.size() <= MAX_PHONE_TEXT_BYTES && text::is_utf8(t) && !text::has_control(t);
}

// The size byte fixes how many module bytes follow: size 21 has 441 modules, and (441 + 7) / 8
// gives 56 bytes. Size 0 is refused before that sum is made.
std::expected<FromKeyboard, ProtocolError> read_qr(wire::Cursor& cursor)
{
    from::Qr qr;
    qr.size = TRY(cursor.u8());
    if (qr.size == 0 || qr.size > MAX_QR_SIZE) return std::unexpected(invalid("QR"));
    const auto modules = TRY(cursor.bytes(qr_module_bytes(qr.size)));
    qr.modules.assign(modules.begin(), modules.end());
    // The PIN has no presence flag: bytes left after the modules mean that there is one, and
    // finish then refuses whatever follows it.
    if (cursor.remaining() > 0) {
        auto pin = TRY(text::read_text(cursor, MAX_PIN_BYTES));
        if (!is_digits_only(pin)) return std::unexpected(invalid("PIN"));
        qr.pin = std::move(pin);
        TRY(cursor.finish());
    }
    return qr;
}

std::expected<FromKeyboard, ProtocolError> read_body(const frame::Message& message)
{
    wire::Cursor cursor(message.payload);
    switch (message.kind) {
    case static_cast<std::uint8_t>(FromKind::Qr): return read_qr(cursor);
    case static_cast<std::uint8_t>(FromKind::State): {
        from::State state;
        // Checked before the first field, so that a single byte that is also out of range, such as
        // 9, is reported as a short payload and not as a bad phone state.
        if (cursor.remaining() < 2) return std::unexpected(invalid("payload ends early"));
        state.state = TRY(cursor.choice(MAX_PHONE_STATE, "phone state"));
        state.detail = TRY(cursor.u8());
        TRY(cursor.finish());
        return state;
    }
    case static_cast<std::uint8_t>(FromKind::Key): {
        // The flag's range is tested together with the name, so either fault gives the same "phone
        // key" error.
        const std::uint8_t flag = TRY(cursor.u8());
        const auto name = as_text(cursor.take_rest());
        if (flag > 1 || !is_key_name(name)) return std::unexpected(invalid("phone key"));
        return from::Key { flag == 1, std::string(name) };
    }
    case static_cast<std::uint8_t>(FromKind::Text): {
        const auto t = as_text(cursor.take_rest());
        if (!is_phone_text(t)) return std::unexpected(invalid("phone text"));
        return from::Text { std::string(t) };
    }
    default: return std::unexpected(ProtocolError::unexpected_kind(message.kind));
    }
}

} // namespace

std::expected<void, ProtocolError> write_to_keyboard(io::ByteSink& sink)
{
    return frame::write_frame(sink, static_cast<std::uint8_t>(ToKind::Stop), {});
}

// An absent frame comes back as an empty optional inside a successful result, which keeps the end
// of input apart from an error.
std::expected<std::optional<FromKeyboard>, ProtocolError> read_from_keyboard(io::ByteSource& source)
{
    auto message = TRY(frame::read_frame(source));
    if (!message) return std::nullopt;
    auto body = read_body(*message);
    if (!body) return std::unexpected(body.error());
    return std::optional<FromKeyboard>(std::move(*body));
}

std::uint64_t held_bytes(const FromKeyboard& message)
{
    using brimtal_base::heap_blocks::list_bytes;
    using brimtal_base::heap_blocks::text_bytes;
    constexpr brimtal_base::Overloaded holds {
        brimtal_base::heap_blocks::HoldsNothing<from::State> {},
        [](const from::Qr& m) { return list_bytes(m.modules) + text_bytes(m.pin); },
        [](const from::Key& m) { return text_bytes(m.name); },
        [](const from::Text& m) { return text_bytes(m.text); },
    };
    // A new alternative in FromKeyboard without a handler above stops the build here.
    static_assert(brimtal_base::every_kind::HandlesEveryKind<decltype(holds), FromKeyboard>);
    return std::visit(holds, message);
}

std::expected<void, ProtocolError> write_from_keyboard(io::ByteSink& sink, const FromKeyboard& message)
{
    wire::Payload p;
    // Room for the largest message up front (this also keeps g++ 12 at -O3
    // from a false out-of-bounds report on the growing buffer).
    p.bytes.reserve(FROM_KEYBOARD_KINDS[0].max_len);
    // The variant's index picks the table row, so the rows must keep the order of FromKeyboard's
    // alternatives; otherwise the std::get calls below would throw.
    const FromKind kind = FROM_KEYBOARD_KINDS[message.index()].kind;
    switch (kind) {
    case FromKind::Qr: {
        const auto& qr = std::get<from::Qr>(message);
        // No module count is written, so a list of the wrong length would make the reader take PIN
        // bytes for modules or the reverse.
        if (qr.size == 0 || qr.size > MAX_QR_SIZE || qr.modules.size() != qr_module_bytes(qr.size))
            return std::unexpected(invalid("QR"));
        if (qr.pin && !is_digits_only(*qr.pin)) return std::unexpected(invalid("PIN"));
        p.put_u8(qr.size);
        p.put_bytes(qr.modules);
        if (qr.pin) TRY(text::write_text(p, *qr.pin, MAX_PIN_BYTES));
        break;
    }
    case FromKind::State: {
        const auto& state = std::get<from::State>(message);
        if (state.state > MAX_PHONE_STATE) return std::unexpected(invalid("phone state"));
        p.put_u8(state.state);
        p.put_u8(state.detail);
        break;
    }
    case FromKind::Key: {
        const auto& key = std::get<from::Key>(message);
        if (!is_key_name(key.name)) return std::unexpected(invalid("phone key"));
        p.put_u8(key.flag ? 1 : 0);
        p.put_bytes(std::span(reinterpret_cast<const std::uint8_t*>(key.name.data()), key.name.size()));
        break;
    }
    case FromKind::Text: {
        const auto& t = std::get<from::Text>(message).text;
        if (!is_phone_text(t)) return std::unexpected(invalid("phone text"));
        p.put_bytes(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
        break;
    }
    }
    // Reached only after the checks have passed, so a refused message puts nothing into the sink.
    return frame::write_frame(sink, std::to_underlying(kind), p.bytes);
}

// A digit counts only as the whole name: "5" is true, "12" is false. The other names must match
// exactly, including upper and lower case.
bool navigates_pages(std::string_view key_name)
{
    if (key_name.size() == 1 && key_name[0] >= '0' && key_name[0] <= '9') return true;
    return std::ranges::find(PAGE_KEYS, key_name) != std::end(PAGE_KEYS);
}

} // namespace protocol::keyboard

#pragma GCC diagnostic pop
