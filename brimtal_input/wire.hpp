// The three primitives of the input encoding: an unsigned 32-bit varint
// (LEB128, 1 to 5 bytes, no over-long form), a signed one by zigzag, and a
// string (a varint byte length, then UTF-8) with a limit named at each use.
#pragma once

#include "brimtal_base/byte_cursor.hpp"
#include "brimtal_input/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace brimtal_input::wire {

using error::WireError;

// The longest varint: 32 bits in groups of 7.
inline constexpr std::size_t MAX_VARINT_BYTES = 5;

[[nodiscard]] constexpr std::uint32_t zigzag(std::int32_t v)
{
    return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}

[[nodiscard]] constexpr std::int32_t unzigzag(std::uint32_t u)
{
    return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
}

// A primitive's failure as the failure of the event or record it was in.
template <typename T>
[[nodiscard]] std::expected<T, error::InputError> lift(std::expected<T, WireError> r)
{
    if (!r)
        return std::unexpected(error::InputError::of(r.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return *std::move(r);
}

// Fills a caller's byte area of fixed capacity from its start. A primitive
// fails with NoRoom as soon as a byte would pass the capacity; the bytes
// written before it stay in the area (the caller must not send them).
class Writer {
public:
    explicit Writer(std::span<std::uint8_t> area)
        : m_area(area)
    {
    }

    [[nodiscard]] std::expected<void, WireError> u8(std::uint8_t v);
    [[nodiscard]] std::expected<void, WireError> uv(std::uint32_t v);
    [[nodiscard]] std::expected<void, WireError> sv(std::int32_t v) { return uv(zigzag(v)); }
    // TooLong when the text is longer than `limit_bytes` (or than 32 bits
    // can count), NotUtf8 when it is not UTF-8, before anything is written.
    [[nodiscard]] std::expected<void, WireError> str(std::string_view text, std::size_t limit_bytes);
    [[nodiscard]] std::expected<void, WireError> bytes(std::span<const std::uint8_t> v);

    [[nodiscard]] std::size_t length() const { return m_length; }
    [[nodiscard]] std::size_t capacity() const { return m_area.size(); }
    [[nodiscard]] std::span<const std::uint8_t> written() const { return m_area.first(m_length); }

private:
    std::span<std::uint8_t> m_area;
    std::size_t m_length = 0;
};

// The cursor's fault, for the primitives here: always EndsEarly.
[[nodiscard]] WireError from_cursor(const brimtal_base::wire_error::ProtocolError& error);

// Takes primitives from the front of a byte slice. The position moves past
// every byte a primitive looked at, also when it fails.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes)
        : m_cursor(bytes)
        , m_size(bytes.size())
    {
    }

    [[nodiscard]] std::expected<std::uint8_t, WireError> u8() { return m_cursor.u8(); }
    [[nodiscard]] std::expected<std::uint32_t, WireError> uv();
    [[nodiscard]] std::expected<std::int32_t, WireError> sv();
    // A view into the slice. TooLong when the length is above `limit_bytes`;
    // EndsEarly when fewer bytes are left (the position stays after the
    // length); NotUtf8 when they are not UTF-8.
    [[nodiscard]] std::expected<std::string_view, WireError> str(std::size_t limit_bytes);
    // A view of the next `count` bytes, or EndsEarly with nothing taken.
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, WireError> bytes(std::size_t count)
    {
        return m_cursor.bytes(count);
    }

    [[nodiscard]] std::size_t position() const { return m_size - m_cursor.remaining(); }
    [[nodiscard]] std::size_t remaining() const { return m_cursor.remaining(); }

private:
    brimtal_base::byte_cursor::Translated<WireError, &from_cursor> m_cursor;
    std::size_t m_size = 0;
};

} // namespace brimtal_input::wire
