/*
 * Tells data-line packets from page packets and turns the former into checked fragments. The
 * address bytes are decoded first, and a packet with any other address gives an empty result, not
 * an error. The Hamming-coded format and flags come next, then the CRC over the bytes that have no
 * Hamming code, and only after that is the index used.
 */
#include "brimtal_audio/idl/fragment.hpp"

#include "brimtal_core/ecc.hpp"

namespace brimtal_audio::idl {

namespace {

constexpr std::uint16_t CRC16_POLYNOMIAL = 0x0291; // x^16 + x^9 + x^7 + x^4 + 1

// Entry b is the CRC of the single byte b, so crc16 can take a byte per lookup in place of eight
// shifts.
constexpr std::array<std::uint16_t, 256> make_crc16_table()
{
    std::array<std::uint16_t, 256> table {};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ CRC16_POLYNOMIAL : crc << 1);
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> CRC16_TABLE = make_crc16_table();
// Byte 1 starts as 0x0100; seven shifts bring it to 0x8000, and the eighth drops that bit and
// leaves the polynomial.
static_assert(CRC16_TABLE[1] == CRC16_POLYNOMIAL);

// Packet layout.
constexpr std::size_t ADDRESS_1 = 0;   // Hamming 8/4: magazine 4 with row bit 0, low nibble 0xC
constexpr std::size_t ADDRESS_2 = 1;   // Hamming 8/4: the other row bits, low nibble 0xF
constexpr std::size_t FORMAT = 2;      // Hamming 8/4: bit 3 set, bits 0-2 the stream
constexpr std::size_t FLAGS = 3;       // Hamming 8/4: bit 0 first, bit 1 last
constexpr std::size_t RECORD = 4;
constexpr std::size_t INDEX = 5;
constexpr std::size_t DATA = 6;
constexpr std::size_t CRC = 40;        // big-endian, over bytes 4 to 39
constexpr std::uint8_t FORMAT_MARK = 0x08;
constexpr std::uint8_t FLAG_FIRST = 0x01;
constexpr std::uint8_t FLAG_LAST = 0x02;
constexpr std::uint8_t FLAGS_RESERVED = 0x0C;

std::optional<std::uint8_t> hamming(std::uint8_t byte)
{
    const auto entry = brimtal_core::ecc::HAMMING84_TABLE[byte];
    if (!brimtal_core::ecc::decodes(entry.status)) return std::nullopt;
    return entry.nibble;
}

} // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    // The top byte of the running value, mixed with the next input byte, picks the entry. The cast
    // drops the bits that << 8 pushes above 16, as crc is promoted to int. An empty span gives 0.
    for (const std::uint8_t b : bytes) crc = static_cast<std::uint16_t>(crc << 8 ^ CRC16_TABLE[(crc >> 8) ^ b]);
    return crc;
}

std::expected<std::optional<Fragment>, FragmentError> fragment(std::span<const std::uint8_t, PACKET_BYTES> packet)
{
    const auto address_1 = hamming(packet[ADDRESS_1]);
    const auto address_2 = hamming(packet[ADDRESS_2]);
    if (!address_1 || !address_2 || *address_1 != 0xC || *address_2 != 0xF) return std::nullopt;

    const auto format = hamming(packet[FORMAT]);
    if (!format) return std::unexpected(FragmentError::Hamming);
    if ((*format & FORMAT_MARK) == 0) return std::unexpected(FragmentError::Format);
    const auto flags = hamming(packet[FLAGS]);
    if (!flags) return std::unexpected(FragmentError::Hamming);
    if ((*flags & FLAGS_RESERVED) != 0) return std::unexpected(FragmentError::Flags);

    const std::uint16_t stored = static_cast<std::uint16_t>(packet[CRC] << 8 | packet[CRC + 1]);
    // Covers 36 bytes, from the record byte to the end of the data.
    if (crc16(packet.subspan(RECORD, CRC - RECORD)) != stored) return std::unexpected(FragmentError::Crc);

    const std::uint8_t index = packet[INDEX];
    if (index > MAX_INDEX) return std::unexpected(FragmentError::Index);
    const bool first = (*flags & FLAG_FIRST) != 0;
    // The first flag and index 0 must come together: index 0 without the flag, or the flag with
    // index 3, is refused.
    if (first != (index == 0)) return std::unexpected(FragmentError::Flags);

    return Fragment {
        .first = first,
        .last = (*flags & FLAG_LAST) != 0,
        .stream = static_cast<std::uint8_t>(*format & 0x07),
        .record = packet[RECORD],
        .index = index,
        .data = packet.subspan<DATA, FRAGMENT_DATA_BYTES>(),
    };
}

} // namespace brimtal_audio::idl
