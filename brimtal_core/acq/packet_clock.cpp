/*
 * Closes an input by ticking the decoder at a time past its last packet; each call moves the clock
 * on.
 */
#include "brimtal_core/acq/packet_clock.hpp"

#include "brimtal_core/saturating.hpp"

namespace brimtal_core::acq::packet_clock {

std::uint64_t PacketClock::finish()
{
    now_us = saturating::add(now_us, FINISH_US);
    return now_us;
}

void finish(Decoder& decoder, PacketClock& clock, EventSink on_event)
{
    decoder.tick(clock.finish(), on_event);
}

} // namespace brimtal_core::acq::packet_clock
