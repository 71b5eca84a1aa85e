// The CRC-32 that guards every MPEG-2 program-specific information section:
// polynomial 0x04C11DB7, most significant bit first, register preset to all
// ones, no final inversion. Run over a whole section including its CRC_32
// field, a sound section leaves the register at 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_formats::transport::crc32 {

inline constexpr std::uint32_t POLYNOMIAL = 0x04C1'1DB7;
inline constexpr std::uint32_t INITIAL = 0xFFFF'FFFF;

// Register change for each value of the byte leaving the top of the register.
extern const std::array<std::uint32_t, 256> TABLE;

// Continues a CRC over more bytes.
[[nodiscard]] std::uint32_t update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

[[nodiscard]] inline std::uint32_t of(std::span<const std::uint8_t> bytes) { return update(INITIAL, bytes); }

// True when the section's CRC_32 (its last four bytes) matches the rest.
[[nodiscard]] inline bool section_sound(std::span<const std::uint8_t> section) { return of(section) == 0; }

} // namespace brimtal_formats::transport::crc32
