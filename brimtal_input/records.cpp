// Cursor and control records as they arrive inside a stream.
#include "brimtal_input/control.hpp"
#include "brimtal_input/cursor.hpp"

#include "brimtal_audio/idl/fragment.hpp"
#include "brimtal_audio/record/frame.hpp"

namespace brimtal_input {

namespace {

// The payload of the packet's fragment when it is the only fragment of a
// frame on `stream`.
std::optional<std::span<const std::uint8_t, brimtal_audio::idl::FRAGMENT_DATA_BYTES>> single_fragment(
    std::span<const std::uint8_t, 42> packet, std::uint8_t stream)
{
    // A failed read and an empty result both count as no fragment, so the callers report such a
    // packet as nothing, not as an error.
    const auto fragment = brimtal_audio::idl::fragment(packet);
    if (!fragment || !*fragment) return std::nullopt;
    const auto& f = **fragment;
    // Both flags together mean the whole frame is in this packet. A frame spread over several is
    // passed over, as one packet cannot give its record.
    if (!f.first || !f.last || f.stream != stream) return std::nullopt;
    return f.data;
}

// The frame's own refusals are the record's: the channel sent no valid record.
error::InputError frame_refused()
{
    return error::InputError::invalid("record frame");
}

} // namespace

namespace cursor {

// Gives nothing for a packet that is not a lone fragment on the cursor stream, and an error for
// one that is but holds no valid record, so a caller has two layers to test.
std::expected<std::optional<Cursor>, InputError> from_packet(std::span<const std::uint8_t, 42> packet)
{
    constexpr std::size_t FRAME_BYTES = brimtal_audio::record::frame::HEADER_BYTES + BODY_BYTES
        + brimtal_audio::record::frame::CRC_BYTES; // 16
    const auto data = single_fragment(packet, CURSOR_STREAM);
    if (!data) return std::nullopt;
    const auto split = brimtal_audio::record::frame::split(data->first(FRAME_BYTES));
    // The size must be tested before the copy below, which would otherwise run past the end of the
    // fixed array.
    if (!split || split->kind != static_cast<std::uint8_t>(brimtal_audio::record::frame::Kind::InputCursor)
        || split->body.size() != BODY_BYTES)
        return std::unexpected(frame_refused());
    std::array<std::uint8_t, BODY_BYTES> body {};
    std::ranges::copy(split->body, body.begin());
    auto cursor = from_bytes(body);
    if (!cursor) return std::unexpected(cursor.error());
    return *cursor;
}

} // namespace cursor

namespace control {

std::expected<std::optional<Control>, InputError> from_packet(std::span<const std::uint8_t, 42> packet)
{
    const auto data = single_fragment(packet, CONTROL_STREAM);
    if (!data) return std::nullopt;
    // Control bodies vary in length, so it is read before the frame is split, high byte first:
    // 0x00, 0x06 gives 6.
    const std::size_t body_bytes = static_cast<std::size_t>((*data)[2]) << 8 | (*data)[3];
    // This bound comes before first(), which requires a count no larger than the span.
    if (body_bytes > MAX_PACKET_BODY_BYTES) return std::unexpected(frame_refused());
    const std::size_t frame_bytes
        = body_bytes + brimtal_audio::record::frame::HEADER_BYTES + brimtal_audio::record::frame::CRC_BYTES;
    const auto split = brimtal_audio::record::frame::split(data->first(frame_bytes));
    if (!split || split->kind != static_cast<std::uint8_t>(brimtal_audio::record::frame::Kind::InputControl))
        return std::unexpected(frame_refused());
    auto control = read_body(split->body);
    if (!control) return std::unexpected(control.error());
    return *control;
}

} // namespace control

} // namespace brimtal_input
