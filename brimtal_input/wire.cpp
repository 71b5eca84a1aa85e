/*
 * Encodes and decodes varints, zigzag numbers and length-prefixed strings. Everything the Writer
 * stores goes through its u8, so the capacity is tested in one place and the first failure is
 * handed up unchanged. The Reader mirrors this over a byte cursor and refuses varints the Writer
 * would not produce, so each number has one accepted encoding.
 */
#include "brimtal_input/wire.hpp"

#include "brimtal_base/utf8.hpp"

#include <limits>

namespace brimtal_input::wire {

namespace utf8 = brimtal_base::utf8;

std::expected<void, WireError> Writer::u8(std::uint8_t v)
{
    if (m_length == m_area.size())
        return std::unexpected(WireError::NoRoom);
    m_area[m_length++] = v;
    return {};
}

std::expected<void, WireError> Writer::uv(std::uint32_t v)
{
    // The low seven bits go first, with 0x80 marking that more follow: 300 becomes AC 02.
    while (v >= 0x80) {
        if (auto r = u8(static_cast<std::uint8_t>(v | 0x80)); !r)
            return r;
        v >>= 7;
    }
    return u8(static_cast<std::uint8_t>(v));
}

std::expected<void, WireError> Writer::str(std::string_view text, std::size_t limit_bytes)
{
    // The 32-bit test keeps the cast of the length below from losing bits.
    if (text.size() > limit_bytes || text.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(WireError::TooLong);
    if (!utf8::is_valid(utf8::as_bytes(text)))
        return std::unexpected(WireError::NotUtf8);
    if (auto r = uv(static_cast<std::uint32_t>(text.size())); !r)
        return r;
    return bytes(utf8::as_bytes(text));
}

std::expected<void, WireError> Writer::bytes(std::span<const std::uint8_t> v)
{
    for (const std::uint8_t b : v)
        if (auto r = u8(b); !r)
            return r;
    return {};
}

WireError from_cursor(const brimtal_base::wire_error::ProtocolError&)
{
    return WireError::EndsEarly;
}

std::expected<std::uint32_t, WireError> Reader::uv()
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < MAX_VARINT_BYTES; ++i) {
        const auto taken = u8();
        if (!taken)
            return std::unexpected(taken.error());
        const std::uint8_t b = *taken;
        const bool last = (b & 0x80) == 0;
        // The fifth byte holds bits 28 to 31 only and must end the number.
        if (i == MAX_VARINT_BYTES - 1 && b > 0x0F)
            return std::unexpected(WireError::BadNumber);
        // The bytes AC 02 give 0x2C | 2 << 7, which is 300. At the fifth byte the shift is 28 and
        // b is at most 0x0F, so no bit is lost.
        value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if (last) {
            // A zero last byte after others is an over-long form.
            if (i > 0 && b == 0)
                return std::unexpected(WireError::BadNumber);
            return value;
        }
    }
    return std::unexpected(WireError::BadNumber); // not reached: the fifth byte ends or fails
}

std::expected<std::int32_t, WireError> Reader::sv()
{
    const auto u = uv();
    if (!u)
        return std::unexpected(u.error());
    // Maps 0, 1, 2, 3 back to 0, -1, 1, -2.
    return unzigzag(*u);
}

std::expected<std::string_view, WireError> Reader::str(std::size_t limit_bytes)
{
    const auto n = uv();
    if (!n)
        return std::unexpected(n.error());
    // Refused before any text byte is taken, so the position stays just after the length.
    if (*n > limit_bytes)
        return std::unexpected(WireError::TooLong);
    const auto taken = bytes(*n);
    if (!taken)
        return std::unexpected(taken.error());
    if (!utf8::is_valid(*taken))
        return std::unexpected(WireError::NotUtf8);
    return utf8::as_text(*taken);
}

} // namespace brimtal_input::wire
