#include "brimtal_core/acq/packet_clock.hpp"

#include "brimtal_core/saturating.hpp"

namespace brimtal_core::acq::packet_clock {

std::uint64_t PacketClock::advance(const packet::PacketMeta& meta)
{
    now_us = meta.time_us && *meta.time_us >= now_us ? *meta.time_us : saturating::add(now_us, UNTIMED_PACKET_US);
    return now_us;
}

std::uint64_t PacketClock::finish()
{
    now_us = saturating::add(now_us, FINISH_US);
    return now_us;
}

void push(Decoder& decoder, PacketClock& clock, const packet::Packet& packet, const packet::PacketMeta& meta,
          EventSink on_event)
{
    decoder.push(packet, meta, clock.advance(meta), on_event);
}

void finish(Decoder& decoder, PacketClock& clock, EventSink on_event)
{
    decoder.tick(clock.finish(), on_event);
}

} // namespace brimtal_core::acq::packet_clock
