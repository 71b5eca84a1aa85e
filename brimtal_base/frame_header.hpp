// The header every framed message between the processes starts with: a
// kind byte, then the payload's length as a big-endian u32.
#pragma once

#include "brimtal_base/big_endian.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brimtal_base::frame_header {

inline constexpr std::size_t HEADER_BYTES = 5;

struct Header {
    std::uint8_t kind = 0;
    std::uint32_t length = 0;
    friend bool operator==(const Header&, const Header&) = default;
};

[[nodiscard]] constexpr Header read(std::span<const std::uint8_t, HEADER_BYTES> bytes)
{
    return { bytes[0], big_endian::read_u32(bytes.data() + 1) };
}

[[nodiscard]] constexpr std::array<std::uint8_t, HEADER_BYTES> write(std::uint8_t kind, std::uint32_t length)
{
    return { kind, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length) };
}

} // namespace brimtal_base::frame_header
