// The clock that acquisition runs on while a reader delivers packets: a
// packet with a time of its own (a transport stream's or a PES stream's
// presentation time) is acquired at that time unless it lies before the
// clock; any other packet one packet time (64 µs, one line of a field) after
// the one before. When the input ends, a tick 200 ms on closes what is still
// open, as a magazine that has gone quiet.
#pragma once

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/acq/event.hpp"
#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/saturating.hpp"

#include <cstdint>

namespace brimtal_core::acq::packet_clock {

inline constexpr std::uint64_t UNTIMED_PACKET_US = 64;
inline constexpr std::uint64_t FINISH_US = 200'000;

struct PacketClock {
    std::uint64_t now_us = 0;

    // The time that the next packet, with `meta`, is acquired at.
    [[nodiscard]] std::uint64_t advance(const packet::PacketMeta& meta)
    {
        now_us = meta.time_us && *meta.time_us >= now_us ? *meta.time_us : saturating::add(now_us, UNTIMED_PACKET_US);
        return now_us;
    }
    // The time of the closing tick.
    [[nodiscard]] std::uint64_t finish();
};

// Hands `packet` to `decoder` at the clock's next time. (Inline: every
// packet of a reader passes here.)
inline void push(Decoder& decoder, PacketClock& clock, const packet::Packet& packet, const packet::PacketMeta& meta,
                 EventSink on_event)
{
    decoder.push(packet, meta, clock.advance(meta), on_event);
}

// The closing tick, once the input has ended.
void finish(Decoder& decoder, PacketClock& clock, EventSink on_event);

} // namespace brimtal_core::acq::packet_clock
