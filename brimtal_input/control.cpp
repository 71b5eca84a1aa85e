/*
 * Turns control record bodies into Control values and back. Reading checks the size and the event
 * byte, then lets the type byte choose how the rest is read. Writing finishes by passing its own
 * output through read_body, so a change to the format must be made in both directions or writes
 * start to fail.
 */
#include "brimtal_input/control.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_input/wire.hpp"

#include <limits>

namespace brimtal_input::control {

namespace {

using wire::lift;
using error::WireError;

constexpr std::uint8_t EVENT_BYTE = 0xFF;

std::expected<void, InputError> finished(const wire::Reader& r)
{
    if (r.remaining() != 0)
        return std::unexpected(InputError::invalid("bytes after the message"));
    return {};
}

std::expected<Control, InputError> read_capabilities(wire::Reader& r)
{
    Control::Capabilities caps;
    caps.version = TRY(lift(r.uv()));
    const std::uint32_t granted = TRY(lift(r.uv()));
    // Bits 20 and above refuse the record, while bits 0 to 15 are merely dropped: 0x00030001 is
    // kept as 0x00030000, but 0x00100000 is an error.
    if (granted >= CAPABILITIES_LIMIT)
        return std::unexpected(InputError::invalid("caps"));
    caps.capabilities = granted & GRANTABLE_CAPABILITIES; // bits 0 to 15 mean nothing here
    TRY(finished(r));
    return Control { caps };
}

// The length must match the rest of the body exactly: too few bytes fail in the read, extra ones
// in finished.
std::expected<Control, InputError> read_other(wire::Reader& r, std::uint8_t type)
{
    const std::uint32_t length = TRY(lift(r.uv()));
    const auto bytes = TRY(lift(r.bytes(length)));
    TRY(finished(r));
    return Control { Control::Other { type, bytes } };
}

} // namespace

std::expected<Control, InputError> read_body(std::span<const std::uint8_t> body)
{
    if (body.size() > MAX_BODY_BYTES)
        return std::unexpected(InputError::invalid("longer than one fragment"));
    if (body.empty())
        return std::unexpected(error::ends_early());
    if (body[0] != EVENT_BYTE)
        return std::unexpected(InputError::invalid("no event byte"));
    if (body.size() == 1)
        return std::unexpected(error::ends_early());

    // At least two bytes are certain here; with exactly two, the reader starts out empty.
    const std::uint8_t type = body[1];
    wire::Reader r(body.subspan(2));
    if (type == static_cast<std::uint8_t>(Type::Capabilities))
        return read_capabilities(r);
    // The type alone is reported; bytes after it are not looked at.
    if (type >= FIRST_WITHDRAWN_TYPE && type <= LAST_WITHDRAWN_TYPE)
        return Control { Control::Withdrawn { type } };
    if (type >= FIRST_OTHER_TYPE && type <= LAST_OTHER_TYPE)
        return read_other(r, type);
    return std::unexpected(InputError::unknown_type(type));
}

// On an error the area may already hold part of a body, so its content counts only when a length
// is returned.
std::expected<std::size_t, InputError> write_body(const Control& control, std::span<std::uint8_t> area)
{
    wire::Writer w(area);
    TRY(lift(w.u8(EVENT_BYTE)));
    if (std::holds_alternative<Control::Withdrawn>(control.value))
        return std::unexpected(InputError::invalid("a withdrawn type"));
    if (const auto* caps = std::get_if<Control::Capabilities>(&control.value)) {
        TRY(lift(w.u8(static_cast<std::uint8_t>(Type::Capabilities))));
        TRY(lift(w.uv(caps->version)));
        TRY(lift(w.uv(caps->capabilities)));
    } else if (const auto* other = std::get_if<Control::Other>(&control.value)) {
        // Keeps the cast below from wrapping a huge size to a small length.
        if (other->bytes.size() > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(InputError::invalid("length"));
        TRY(lift(w.u8(other->type)));
        TRY(lift(w.uv(static_cast<std::uint32_t>(other->bytes.size()))));
        TRY(lift(w.bytes(other->bytes)));
    }
    if (w.length() > MAX_BODY_BYTES)
        return std::unexpected(InputError::invalid("longer than one fragment"));

    // Catches values the format cannot carry: capabilities 0x00010001 would read back as
    // 0x00010000, and a further type outside 64 to 127 is not read as one.
    const Control back = TRY(read_body(w.written()));
    if (!(back == control))
        return std::unexpected(InputError::invalid("does not read back"));
    return w.length();
}

} // namespace brimtal_input::control
