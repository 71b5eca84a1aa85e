// The error-correcting codes of teletext: Hamming 8/4 for addresses and
// control nibbles, Hamming 24/18 for enhancement triplets, and the 16-bit
// page check word register.
//
// Bit numbering: a byte's bit 0 is its first transmitted bit (b1 of
// ETS 300 706). A 24/18 word is three received bytes, the first one least
// significant, so that word bit k - 1 holds B_k.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace brimtal_core::ecc {

// Outcome of decoding one protected byte or word.
enum class Status : std::uint8_t {
    Ok = 0,             // received as sent
    Corrected = 1,      // one bit was wrong and has been put right
    Uncorrectable = 2,  // the field is missing; its value is 0
};

// Good data: no error, or one bit corrected.
constexpr bool decodes(Status status) { return status != Status::Uncorrectable; }

// ---- Hamming 8/4 -------------------------------------------------------

// Data bits D1..D4 sit in byte bits 1, 3, 5, 7; protection bits in 0, 2, 4,
// 6 with odd parity. Code word of each nibble, 0 to 15.
inline constexpr std::array<std::uint8_t, 16> HAMMING84_CODE_WORDS {
    0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
    0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA,
};

struct Hamming84Entry {
    std::uint8_t nibble;  // D1 in bit 0 .. D4 in bit 3; 0 when uncorrectable
    Status status;

    friend constexpr bool operator==(const Hamming84Entry&, const Hamming84Entry&) = default;
};
static_assert(sizeof(Hamming84Entry) == 2);

// Full decoding of the code, indexed by the received byte: 16 code words
// (Ok), 128 single-bit errors (Corrected), 112 others (Uncorrectable).
extern const std::array<Hamming84Entry, 256> HAMMING84_TABLE;

// Code word of the low nibble of `nibble`.
constexpr std::uint8_t hamming84_encode(std::uint8_t nibble) { return HAMMING84_CODE_WORDS[nibble & 0x0F]; }

// ---- Hamming 24/18 -----------------------------------------------------

struct Hamming2418Result {
    std::uint32_t value;  // D1 in bit 0 .. D18 in bit 17; 0 when uncorrectable
    Status status;

    friend constexpr bool operator==(const Hamming2418Result&, const Hamming2418Result&) = default;
};

// Whether `bits` hold an odd number of ones: the parity every teletext
// character byte is sent with, and the check of each Hamming 24/18 test.
// Folded to four bits and looked up in a 16-bit table: without a population
// count instruction in the target, std::popcount is a library call.
[[nodiscard]] constexpr bool odd_parity(std::uint32_t bits)
{
    bits ^= bits >> 16;
    bits ^= bits >> 8;
    bits ^= bits >> 4;
    return ((0x6996u >> (bits & 0xF)) & 1u) != 0;
}
static_assert(odd_parity(0x01) && !odd_parity(0x03) && odd_parity(0x80000000) && !odd_parity(0xFFFFFFFF)
              && odd_parity(0x7F));

namespace detail {

// Word bits covered by the parity checks A to E (B_k is word bit k - 1):
// check n covers every position k (1 to 23) whose bit n is set.
inline constexpr std::uint32_t CHECK_A = 0x555555;  // B1 B3 B5 ... B23
inline constexpr std::uint32_t CHECK_B = 0x666666;  // B2 B3 B6 B7 ... B22 B23
inline constexpr std::uint32_t CHECK_C = 0x787878;  // B4-B7 B12-B15 B20-B23
inline constexpr std::uint32_t CHECK_D = 0x007F80;  // B8-B15
inline constexpr std::uint32_t CHECK_E = 0x7F8000;  // B16-B23
inline constexpr std::uint32_t WORD_MASK = 0xFFFFFF;  // F: all 24 bits
inline constexpr std::uint32_t VALUE_MASK = 0x3FFFF;  // 18 data bits

// Protection bits P1..P5 at B1 B2 B4 B8 B16, P6 at B24.
inline constexpr std::uint32_t P1 = 1u << 0;
inline constexpr std::uint32_t P2 = 1u << 1;
inline constexpr std::uint32_t P3 = 1u << 3;
inline constexpr std::uint32_t P4 = 1u << 7;
inline constexpr std::uint32_t P5 = 1u << 15;
inline constexpr std::uint32_t P6 = 1u << 23;

// D1 = B3, D2-D4 = B5-B7, D5-D11 = B9-B15, D12-D18 = B17-B23.
constexpr std::uint32_t data_bits(std::uint32_t word)
{
    return ((word >> 2) & 0x00001)
         | ((word >> 3) & 0x0000E)
         | ((word >> 4) & 0x007F0)
         | ((word >> 5) & 0x3F800);
}

// The checks are sums over GF(2), so a word's parities are the exclusive
// or of its three bytes' own. Per byte position and byte value: bit 0 for
// the parity of check A .. bit 4 for E, bit 5 for F.
struct CheckParityTables {
    std::array<std::array<std::uint8_t, 256>, 3> of_byte {};
};

constexpr std::uint8_t check_parities(std::uint32_t word)
{
    return static_cast<std::uint8_t>((odd_parity(word & CHECK_A) ? 1u : 0u) | (odd_parity(word & CHECK_B) ? 2u : 0u)
                                     | (odd_parity(word & CHECK_C) ? 4u : 0u) | (odd_parity(word & CHECK_D) ? 8u : 0u)
                                     | (odd_parity(word & CHECK_E) ? 16u : 0u) | (odd_parity(word) ? 32u : 0u));
}

constexpr CheckParityTables make_check_parity_tables()
{
    CheckParityTables tables;
    for (std::uint32_t position = 0; position < 3; ++position)
        for (std::uint32_t byte = 0; byte < 256; ++byte)
            tables.of_byte[position][byte] = check_parities(byte << (8 * position));
    return tables;
}

inline constexpr CheckParityTables CHECK_PARITY = make_check_parity_tables();

} // namespace detail

// Decodes the low 24 bits of `word` (byte0 | byte1 << 8 | byte2 << 16).
constexpr Hamming2418Result hamming2418_decode(std::uint32_t word)
{
    using namespace detail;
    word &= WORD_MASK;
    const std::uint32_t parities = CHECK_PARITY.of_byte[0][word & 0xFF] ^ CHECK_PARITY.of_byte[1][(word >> 8) & 0xFF]
                                 ^ CHECK_PARITY.of_byte[2][word >> 16];
    // k names the failing checks: bit 0 for A .. bit 4 for E. A check
    // passes on odd parity.
    const std::uint32_t k = ~parities & 0x1Fu;
    const bool f_passes = (parities & 0x20u) != 0;
    if (k == 0)  // only P6 can be wrong; the data are intact
        return {data_bits(word), f_passes ? Status::Ok : Status::Corrected};
    if (k > 24)  // no such bit position
        return {0, Status::Uncorrectable};
    if (f_passes)  // checks fail but overall parity holds: two bits wrong
        return {0, Status::Uncorrectable};
    return {data_bits(word ^ (1u << (k - 1))), Status::Corrected};
}

// The 24-bit code word of the low 18 bits of `value` (bits 18 and up are
// ignored). Written to a packet least significant byte first.
constexpr std::uint32_t hamming2418_encode(std::uint32_t value)
{
    using namespace detail;
    value &= VALUE_MASK;
    std::uint32_t word = ((value & 0x00001) << 2)
                       | ((value & 0x0000E) << 3)
                       | ((value & 0x007F0) << 4)
                       | ((value & 0x3F800) << 5);
    // Each of P1..P5 is covered by its own check only, so the order is free.
    if (!odd_parity(word & CHECK_A)) word |= P1;
    if (!odd_parity(word & CHECK_B)) word |= P2;
    if (!odd_parity(word & CHECK_C)) word |= P3;
    if (!odd_parity(word & CHECK_D)) word |= P4;
    if (!odd_parity(word & CHECK_E)) word |= P5;
    if (!odd_parity(word)) word |= P6;
    return word;
}

// ---- Page check word ---------------------------------------------------

// The 16-bit shift register of a page's check word (carried in the last two
// bytes of packet 27/0). A page check starts from 0. Bytes are fed most
// significant bit first; each bit shifts in (bit ^ r6 ^ r8 ^ r11 ^ r15).
struct PageChecksum {
    std::uint16_t value = 0;

    // Shifts every byte of `bytes` through the register, in order.
    void update_all(std::span<const std::uint8_t> bytes);

    friend bool operator==(const PageChecksum&, const PageChecksum&) = default;
};

// The byte with bit 7 set or cleared so that it has an odd number of ones:
// how every teletext character byte is sent.
[[nodiscard]] constexpr std::uint8_t with_odd_parity(std::uint8_t byte)
{
    const auto seven = static_cast<std::uint8_t>(byte & 0x7F);
    return odd_parity(seven) ? seven : static_cast<std::uint8_t>(seven | 0x80);
}

static_assert(with_odd_parity(0x20) == 0x20 && with_odd_parity(0x41) == 0xC1 && with_odd_parity(0xC1) == 0xC1);

} // namespace brimtal_core::ecc
