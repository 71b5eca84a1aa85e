/*
 * Turns the pieces of a recording into the bytes of its teletext packets, using one reader that is
 * kept from piece to piece.
 */
#include "core/trusted_core/read_packets.hpp"

#include "brimtal_formats/item.hpp"

#include <variant>

namespace brimtal::trusted_core {

namespace {

// As the decoder reads a recording: the first service of a transport
// stream, page files as their packets.
constexpr brimtal_formats::detect::automatic::Options READ_AS_DECODER { .encode_pages = true };

} // namespace

ReadPackets read_packets_of(const brimtal_formats::detect::scoring::Found& format)
{
    return ReadPackets {
        .reader = std::make_unique<brimtal_formats::detect::automatic::AutoReader>(READ_AS_DECODER, format),
    };
}

// The span views `reading.packets`, which the next call clears, so it must be used up before then.
// Items other than packets are dropped.
std::span<const std::uint8_t> packets_of_piece(
    ReadPackets& reading, std::span<const std::uint8_t> piece, Ending ending)
{
    reading.packets.clear();
    const auto keep = [&](const brimtal_formats::item::Item& item) {
        if (const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value))
            reading.packets.insert(reading.packets.end(), packet->packet.bytes.begin(), packet->packet.bytes.end());
    };
    reading.reader->feed(piece, keep);
    // Runs after the feed, so packets completed by the end are appended behind those of the last
    // piece.
    if (ending == Ending::Ended) reading.reader->finish(keep);
    return reading.packets;
}

} // namespace brimtal::trusted_core
