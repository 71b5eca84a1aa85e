// Two rules of stream feeding: the packet clock, and the filter that keeps
// the live stream from overwriting pages that whole files supplied.
#pragma once

#include "brimtal_core/packet/packet.hpp"
#include "brimtal_formats/item.hpp"

#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace decoder::engine::stream_filter {

// A packet without a time of its own comes one line of a field later.
inline constexpr std::uint64_t UNTIMED_PACKET_US = 64;

// The clock after a packet with `meta`: the packet's time when it has one
// not before the clock, otherwise 64 µs on (saturating).
[[nodiscard]] std::uint64_t next_packet_time_us(std::uint64_t clock_us, const brimtal_core::packet::PacketMeta& meta);

// The page number of a packet that decodes as a page header with a page.
[[nodiscard]] std::optional<std::uint16_t> header_page(const brimtal_core::packet::Packet& packet);

// Drops from `batch`, in order, every packet of a magazine whose latest
// header named one of `supplied`, up to the magazine's next header;
// `dropping` (one switch per magazine, index magazine & 7) carries this
// across batches. Packets whose address cannot be read are kept.
void drop_supplied_pages(std::vector<brimtal_formats::item::Item::Packet>& batch,
                         const std::set<std::uint16_t>& supplied, std::array<bool, 8>& dropping);

} // namespace decoder::engine::stream_filter
