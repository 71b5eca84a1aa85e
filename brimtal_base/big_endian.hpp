// Big-endian numbers in byte buffers: the order every channel between the
// processes and every stored record uses. The caller has checked that the
// bytes are there.
#pragma once

#include <cstdint>

namespace brimtal_base::big_endian {

[[nodiscard]] constexpr std::uint16_t read_u16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

[[nodiscard]] constexpr std::uint32_t read_u32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
        | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

[[nodiscard]] constexpr std::uint64_t read_u64(const std::uint8_t* bytes)
{
    return static_cast<std::uint64_t>(read_u32(bytes)) << 32 | read_u32(bytes + 4);
}

} // namespace brimtal_base::big_endian
