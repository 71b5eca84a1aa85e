// Bitmaps over the 240,000 dots of a page image, one bit a dot, that the
// frame encoder walks instead of the dots: where a frame differs from the
// one held, and where each run of equal dots ends. Built 64 dots at a time
// (16 at a time with SSE2), so a walk costs per word, not per dot.
#pragma once

#include "protocol/frame_image.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace protocol::frame::scan {

inline constexpr std::size_t WORD_DOTS = 64;
inline constexpr std::size_t WORDS = DOTS / WORD_DOTS; // 3,750
static_assert(DOTS % WORD_DOTS == 0);

// Bit j of word w stands for dot 64 x w + j.
using Bitmap = std::array<std::uint64_t, WORDS>;

// Bit k (0 to 7) set where byte k of the little-endian word is not zero.
[[nodiscard]] constexpr std::uint8_t nonzero_bytes(std::uint64_t word)
{
    constexpr std::uint64_t low_seven_bits = 0x7F7F'7F7F'7F7F'7F7Full;
    constexpr std::uint64_t top_bits = 0x8080'8080'8080'8080ull;
    // Gathers the bytes' top bits (moved to bit 0 of each byte) into the top
    // byte, byte k to bit 56 + k, without carries.
    constexpr std::uint64_t gather = 0x0102'0408'1020'4080ull;
    std::uint64_t top = (((word & low_seven_bits) + low_seven_bits) | word) & top_bits;
    return static_cast<std::uint8_t>(((top >> 7) * gather) >> 56);
}

// The number of set bits. Inline arithmetic: without a POPCNT target
// std::popcount becomes a library call per word.
[[nodiscard]] constexpr std::size_t count_bits(std::uint64_t word)
{
    word -= (word >> 1) & 0x5555'5555'5555'5555ull;
    word = (word & 0x3333'3333'3333'3333ull) + ((word >> 2) & 0x3333'3333'3333'3333ull);
    word = (word + (word >> 4)) & 0x0F0F'0F0F'0F0F'0F0Full;
    return static_cast<std::size_t>((word * 0x0101'0101'0101'0101ull) >> 56);
}

// Sets the bits of the dots where `a` and `b` differ.
void differences(std::span<const std::uint8_t, DOTS> a, std::span<const std::uint8_t, DOTS> b, Bitmap& out);

// Sets the bits of the dots that end a run of equal dots: each dot that
// differs from the next one, and the last dot.
void run_ends(std::span<const std::uint8_t, DOTS> dots, Bitmap& out);

// The first dot in [from, to) whose bit is set, or `to` (to <= DOTS).
[[nodiscard]] std::size_t next_set(const Bitmap& bits, std::size_t from, std::size_t to);

// The first dot in [from, to) whose bit is clear, or `to` (to <= DOTS).
[[nodiscard]] std::size_t next_clear(const Bitmap& bits, std::size_t from, std::size_t to);

} // namespace protocol::frame::scan
