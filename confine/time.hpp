// The launcher's answer to the core's local-time request: the system
// clock and the offset of the user's time zone, read afresh each time.
#pragma once

#include "confine/error.hpp"

#include <cstdint>
#include <expected>

namespace confine::time {

struct LocalTime {
    std::uint64_t seconds = 0;       // since the Unix epoch
    std::int32_t offset_seconds = 0; // local time minus UTC
};

// Reloads the zone rules (TZ may have changed) before converting. An offset
// outside ±18 hours is "an offset no zone has".
[[nodiscard]] std::expected<LocalTime, error::Error> local_time();

} // namespace confine::time
