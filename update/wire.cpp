/*
 * Encodes and decodes the messages exchanged with the updater, as a kind byte, a four-byte payload
 * length and the payload. Encoding builds the payload with the put functions and wraps it in
 * framed. Decoding starts after the header: decode_from_updater runs one Cursor through the reader
 * for the kind, then insists that nothing is left. The readers take fields in the order in which
 * encode_from_updater writes them, so the two must change together. The first failure ends the
 * decoding and comes back as an Error with a fixed text.
 */
#include "update/wire.hpp"

#include "brimtal_base/byte_cursor.hpp"
#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/heap_blocks.hpp"
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/try.hpp"
#include "brimtal_base/utf8.hpp"

#include <cstring>
#include <fmt/format.h>

namespace update::wire {

std::string Error::display() const
{
    switch (kind) {
    case Kind::InvalidData:
    case Kind::InvalidInput:
        return std::string(text.text());
    case Kind::System:
        // strerrordesc_np gives null for a number it does not know, and such a code is shown as
        // its number.
        return ::strerrordesc_np(code) ? std::string(::strerrordesc_np(code)) : fmt::format("error {}", code);
    }
    // Each kind above returns. A kind added without a case would get here, which is undefined
    // behaviour.
    std::unreachable();
}

// InvalidData marks received bytes that were refused. The code stays 0 because display reads it
// for System alone.
Error bad(FixedText text)
{
    return { Error::Kind::InvalidData, text, 0 };
}

namespace {

// Cursor applies this to its errors, so TRY in the readers passes on an Error. Leftover bytes have
// a marker of their own; a failure at another field is taken as the payload running out.
Error from_cursor(const brimtal_base::wire_error::ProtocolError& error)
{
    if (error.field == brimtal_base::byte_cursor::LONGER_THAN_FIELDS) return bad("a message longer than its fields");
    return bad("a message that ends early");
}

using Cursor = brimtal_base::byte_cursor::Translated<Error, &from_cursor>;

std::expected<version::Version, Error> read_version(Cursor& cursor)
{
    const std::uint8_t length = TRY(cursor.u8());
    // Judged before the bytes are taken, so a length of 18 is refused as too long even when no
    // text follows.
    if (length > version::MAX_TEXT_BYTES) return std::unexpected(bad("a version too long"));
    const auto text = TRY(cursor.bytes(length));
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    const auto parsed = brimtal_base::utf8::is_valid(text) ? version::Version::parse(view) : std::nullopt;
    if (!parsed) return std::unexpected(bad("a version that is not one"));
    return *parsed;
}

// A flag byte of 0 or 1.
std::expected<bool, Error> read_flag(std::uint8_t byte)
{
    if (byte > 1) return std::unexpected(bad("a flag that is not one"));
    return byte == 1;
}

std::expected<FromUpdater, Error> read_checked(Cursor& cursor)
{
    FromUpdater::Checked checked;
    // A flag of 0 means that no version bytes follow and the stamp comes next, unlike the stamp of
    // a Failed message, whose bytes are there in both cases.
    if (TRY(read_flag(TRY(cursor.u8())))) checked.newest = TRY(read_version(cursor));
    checked.stamp = TRY(cursor.u64());
    return FromUpdater { checked };
}

std::expected<FromUpdater, Error> read_failed(Cursor& cursor)
{
    const std::uint16_t length = TRY(cursor.u16());
    if (length > MAX_REASON_BYTES) return std::unexpected(bad("a reason too long"));
    const auto reason = TRY(cursor.bytes(length));
    if (!brimtal_base::utf8::is_valid(reason)) return std::unexpected(bad("a reason that is not text"));
    // The flag and the stamp are there whether or not the stamp counts.
    constexpr std::size_t STAMP_FIELDS_BYTES = 1 + 8;
    // Asked before the flag is read, so a message cut short is named as such even if its flag is
    // bad too: a flag of 3 with five bytes after it ends early.
    if (cursor.remaining() < STAMP_FIELDS_BYTES) return std::unexpected(bad("a message that ends early"));
    const bool stamped = TRY(read_flag(TRY(cursor.u8())));
    const std::uint64_t stamp = TRY(cursor.u64());
    FromUpdater::Failed failed { std::string(reason.begin(), reason.end()), std::nullopt };
    // With a flag of 0 the eight stamp bytes have been read but are dropped.
    if (stamped) failed.stamp = stamp;
    return FromUpdater { std::move(failed) };
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Highest byte first. The cast keeps the low eight bits of each shifted value, so 6 becomes 0,
    // 0, 0, 6.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_version(std::vector<std::uint8_t>& out, const version::Version& v)
{
    const std::string text = v.display();
    // A version prints to at most 17 bytes, so its length fits in one byte.
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> framed(std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> frame { kind };
    // The length counts the payload alone, not the five bytes of kind and length before it.
    put_u32(frame, static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace

std::expected<std::vector<std::uint8_t>, Error> encode_to_updater(const ToUpdater& message)
{
    std::vector<std::uint8_t> payload;
    std::uint8_t kind = 0;
    if (const auto* download = std::get_if<ToUpdater::Download>(&message.value)) {
        kind = static_cast<std::uint8_t>(ToUpdater::Kind::Download);
        put_version(payload, download->version);
    } else {
        // An alternative other than Download is sent as Check, so a further kind needs a branch of
        // its own.
        kind = static_cast<std::uint8_t>(ToUpdater::Kind::Check);
    }
    // InvalidInput, because the message came from the caller and not off the wire.
    if (payload.size() > MAX_PAYLOAD_BYTES)
        return std::unexpected(Error { Error::Kind::InvalidInput, "a message too long", 0 });
    return framed(kind, payload);
}

namespace {

// Picks the reader by the kind byte, which can hold any value, hence the default. Bytes after the
// fields are left for the caller to refuse.
std::expected<FromUpdater, Error> read_fields(std::uint8_t kind, Cursor& cursor)
{
    switch (kind) {
    case static_cast<std::uint8_t>(FromUpdater::Kind::Checked):
        return read_checked(cursor);
    case static_cast<std::uint8_t>(FromUpdater::Kind::Staged):
        return FromUpdater { FromUpdater::Staged { TRY(read_version(cursor)) } };
    case static_cast<std::uint8_t>(FromUpdater::Kind::Failed):
        return read_failed(cursor);
    default:
        return std::unexpected(bad("no such message"));
    }
}

} // namespace

std::expected<FromUpdater, Error> decode_from_updater(
    std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    Cursor cursor(payload);
    FromUpdater message = TRY(read_fields(kind, cursor));
    // Fails if bytes are left: a Checked payload with flag 0, eight stamp bytes and one byte more
    // has readable fields but is refused here.
    TRY(cursor.finish());
    return message;
}

std::uint64_t held_bytes(const FromUpdater& message)
{
    constexpr brimtal_base::Overloaded holds {
        brimtal_base::heap_blocks::HoldsNothing<FromUpdater::Checked, FromUpdater::Staged> {},
        [](const FromUpdater::Failed& m) { return brimtal_base::heap_blocks::text_bytes(m.reason); },
    };
    // Failed is the one kind counted by its text. This check is there to stop the build when
    // FromUpdater gains a kind that holds does not handle.
    static_assert(brimtal_base::every_kind::HandlesEveryKind<decltype(holds), decltype(FromUpdater::value)>);
    return std::visit(holds, message.value);
}

std::vector<std::uint8_t> encode_from_updater(const FromUpdater& message)
{
    std::vector<std::uint8_t> payload;
    std::uint8_t kind = 0;
    if (const auto* checked = std::get_if<FromUpdater::Checked>(&message.value)) {
        kind = static_cast<std::uint8_t>(FromUpdater::Kind::Checked);
        payload.push_back(checked->newest ? 1 : 0);
        if (checked->newest) put_version(payload, *checked->newest);
        put_u64(payload, checked->stamp);
    } else if (const auto* staged = std::get_if<FromUpdater::Staged>(&message.value)) {
        kind = static_cast<std::uint8_t>(FromUpdater::Kind::Staged);
        put_version(payload, staged->version);
    } else {
        const auto& failed = std::get<FromUpdater::Failed>(message.value);
        kind = static_cast<std::uint8_t>(FromUpdater::Kind::Failed);
        // Highest byte first: a reason of 300 bytes is written as 1, 44. It has to be within
        // MAX_REASON_BYTES for read_failed to take it.
        payload.push_back(static_cast<std::uint8_t>(failed.reason.size() >> 8));
        payload.push_back(static_cast<std::uint8_t>(failed.reason.size()));
        payload.insert(payload.end(), failed.reason.begin(), failed.reason.end());
        payload.push_back(failed.stamp ? 1 : 0);
        // Written as 0 when there is no stamp, because read_failed expects nine bytes after the
        // reason either way.
        put_u64(payload, failed.stamp.value_or(0));
    }
    return framed(kind, payload);
}

} // namespace update::wire
