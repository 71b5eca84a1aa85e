/*
 * Keeps the stream's packet clock from running backwards and thins packet batches by magazine. For
 * each packet the filter reads the address; a header sets its magazine's switch from the page it
 * names, and the packets that follow obey that switch. The switches belong to the caller, who must
 * pass the same array with each batch, in stream order.
 */
#include "decoder/engine/stream_filter.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/saturating.hpp"

#include <algorithm>

namespace decoder::engine::stream_filter {

namespace {

struct Address {
    std::uint8_t magazine_bits; // 0 to 7, 0 standing for magazine 8
    std::uint8_t packet_number;
};

// The packet's address, or none when either byte is uncorrectable.
std::optional<Address> address_of(const brimtal_core::packet::Packet& packet)
{
    // Nibbles 0x9 and 0x3 give magazine 1 and packet number (9 >> 3) | (3 << 1) = 7.
    const auto first = brimtal_core::ecc::HAMMING84_TABLE[packet.bytes[0]];
    const auto second = brimtal_core::ecc::HAMMING84_TABLE[packet.bytes[1]];
    if (!brimtal_core::ecc::decodes(first.status) || !brimtal_core::ecc::decodes(second.status)) return std::nullopt;
    // First nibble: bits 0-2 magazine, bit 3 the packet number's low bit;
    // second nibble: the packet number's four high bits.
    return Address {
        .magazine_bits = static_cast<std::uint8_t>(first.nibble & 0x7),
        .packet_number = static_cast<std::uint8_t>((first.nibble >> 3) | (second.nibble << 1)),
    };
}

} // namespace

std::uint64_t next_packet_time_us(std::uint64_t clock_us, const brimtal_core::packet::PacketMeta& meta)
{
    // An earlier time is treated as no time: with the clock at 1000, a packet stamped 900 gives
    // 1064, while one stamped 1000 leaves the clock at 1000.
    if (meta.time_us && *meta.time_us >= clock_us) return *meta.time_us;
    return brimtal_core::saturating::add(clock_us, UNTIMED_PACKET_US);
}

std::optional<std::uint16_t> header_page(const brimtal_core::packet::Packet& packet)
{
    const auto decoded = brimtal_core::packet::decode(packet);
    if (!decoded) return std::nullopt;
    const auto* header = std::get_if<brimtal_core::packet::Header>(&*decoded);
    if (header == nullptr || !header->page) return std::nullopt;
    return static_cast<std::uint16_t>((header->magazine & 0xF) << 8 | *header->page);
}

void drop_supplied_pages(std::vector<brimtal_formats::item::Item::Packet>& batch,
                         const std::set<std::uint16_t>& supplied, std::array<bool, 8>& dropping)
{
    std::erase_if(batch, [&](const brimtal_formats::item::Item::Packet& item) {
        const auto address = address_of(item.packet);
        if (!address) return false;
        bool& drop = dropping[address->magazine_bits];
        if (address->packet_number == 0) {
            const auto page = header_page(item.packet);
            // Set before the return, so the header of a supplied page is dropped with its rows. A
            // header without a readable page turns dropping off, and what follows it is kept.
            drop = page && supplied.contains(*page);
        }
        return drop;
    });
}

} // namespace decoder::engine::stream_filter
