// The broadcast's own clock in a recorded container (an MPEG-2 transport
// stream or a PES stream): the presentation times of its private-stream
// PES packets, the stream teletext travels in. A local recording of a
// container is released at least at the pace of its broadcast by these
// times; a recording of bare packets or pages has no such clock.
//
// A transport stream's programs may each keep their own time: the clock
// follows the first PID whose PES packets give one. The times are read, not
// trusted: a step back, or forward by more than MAX_STEP, is a cut in the
// recording and counts as no time at all.
#pragma once

#include "brimtal_formats/detect/scoring.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_formats::broadcast_clock {

// Ticks of the 90 kHz clock of presentation times.
inline constexpr std::uint64_t TICKS_PER_SECOND = 90'000;
// The largest step between two times that is taken as time passing.
inline constexpr std::uint64_t MAX_STEP = 10 * TICKS_PER_SECOND;

struct Clock {
    detect::Format format = detect::Format::Ts; // Ts or Pes
    std::uint8_t variant = 0;                   // the transport stream's packet size
    std::size_t scanned = 0;                    // bytes read so far
    std::optional<std::uint16_t> pid {};        // the transport stream's PID followed
    std::optional<std::uint64_t> last {};       // the last time read
    std::uint64_t elapsed = 0;                  // ticks from the first time to the last

    friend bool operator==(const Clock&, const Clock&) = default;
};

// The clock of a stream of this format; none for a format without one.
[[nodiscard]] std::optional<Clock> of_format(const detect::scoring::Found& found);

// How far the recording reaches by `until` ticks after its first time:
// the offset of the first PES packet, from where the clock has read so
// far, whose time lies later (the clock stops before it and reads it
// again next time). When no such packet follows, the end of the bytes, or
// 0 for a recording that never gave a time. The bytes are the whole
// recording, the same at every call.
[[nodiscard]] std::size_t reach(Clock& clock, std::span<const std::uint8_t> bytes, std::uint64_t until);

} // namespace brimtal_formats::broadcast_clock
