// Reader of T42 streams: consecutive 42-byte teletext packets, stored bare,
// bit-reversed, after a framing code, or after a clock run-in and a framing
// code. The framed forms resynchronise on their prefix and report the bytes
// they skip to do so.
#pragma once

#include "brimtal_formats/detect.hpp"
#include "brimtal_formats/item.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_formats::t42 {

struct Framing {
    std::uint8_t record_bytes;              // whole record, prefix included
    std::uint8_t packet_start;              // where the 42 packet bytes begin
    std::uint8_t prefix_bytes;              // length of the prefix before them
    std::array<std::uint8_t, 3> prefix;     // the bytes every record begins with
    bool bit_reversed;                      // every packet byte stored last bit first
};

// One row per T42Variant, in variant order.
inline constexpr std::array<Framing, 4> FRAMINGS { {
    //  record  start  prefix  prefix bytes          reversed
    {   42,     0,     0,      { 0x00, 0x00, 0x00 }, false },  // 0 bare
    {   42,     0,     0,      { 0x00, 0x00, 0x00 }, true  },  // 1 bit-reversed
    {   43,     1,     1,      { 0x27, 0x00, 0x00 }, false },  // 2 framing code
    {   45,     3,     3,      { 0x55, 0x55, 0x27 }, false },  // 3 clock run-in and framing code
} };

inline constexpr std::size_t MAX_RECORD_BYTES = 45;

static_assert(FRAMINGS[3].record_bytes == MAX_RECORD_BYTES);
static_assert([] {
    for (const Framing& f : FRAMINGS) {
        if (f.packet_start != f.prefix_bytes || f.record_bytes != f.packet_start + brimtal_core::packet::PACKET_BYTES)
            return false;
    }
    return true;
}());

[[nodiscard]] constexpr const Framing& framing_of(detect::T42Variant variant)
{
    return FRAMINGS[static_cast<std::size_t>(variant)];
}

struct T42Options {
    detect::T42Variant variant = detect::T42Variant::Bare;
    std::uint64_t skip_bytes = 0; // dropped silently at the start (the offset detection found)
    std::uint16_t source_tag = 0; // copied into every packet's meta
};

class T42Reader final : public item::Reader {
public:
    explicit T42Reader(T42Options options);

    void feed(std::span<const std::uint8_t> bytes, item::Sink sink) override;
    void finish(item::Sink sink) override;

private:
    [[nodiscard]] bool prefix_in_place() const;
    void append(std::uint8_t byte, std::uint64_t offset, item::Sink sink);
    void skip_first_buffered();
    void deliver(std::span<const std::uint8_t, brimtal_core::packet::PACKET_BYTES> bytes, item::Sink sink);
    void close_skipped_run(item::Sink sink);

    Framing m_framing;
    std::uint16_t m_source_tag;
    std::uint64_t m_skip_left;
    std::array<std::uint8_t, MAX_RECORD_BYTES> m_record {};
    std::size_t m_fill = 0;
    std::uint64_t m_record_start = 0; // input offset of m_record[0]
    std::uint64_t m_total_fed = 0;
    bool m_skipping = false;          // a skipped run is open
    std::uint64_t m_skipped_start = 0;
    std::uint32_t m_skipped_count = 0;
    // The packet item handed to the sink, bytes overwritten for each packet.
    item::Item m_packet { .value = decltype(item::Item::value)(std::in_place_type<item::Item::Packet>) };
};

} // namespace brimtal_formats::t42
