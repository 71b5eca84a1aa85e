// The decoder's settings record, given once when the decoder is built and
// kept in it; composition reads it too.
#pragma once

#include "brimtal_core/level.hpp"

#include <cstdint>

namespace brimtal_core::acq {

namespace level = brimtal_core::level;

// The defaults are the values the decoder process builds its decoder with.
struct Settings {
    // Five durations. Acquisition reads only the magazine timeout and the
    // stale age; the others belong to the decoder process's presentation.
    std::uint64_t first_duration_us = 960'000;
    std::uint64_t second_duration_us = 320'000;
    // A magazine silent for longer than this ends its page (tick).
    std::uint64_t magazine_timeout_us = 100'000;
    // A complete page not received again for longer than this goes stale.
    std::uint64_t stale_age_us = 60'000'000;
    std::uint64_t fifth_duration_us = 160'000;

    // Single-byte settings.
    PresentationLevel level = PresentationLevel::LEVEL_3_5;
    // 0: a byte received with a parity error never replaces a byte once
    // received with correct parity; any other value: the latest byte stays.
    std::uint8_t parity_mode = 0;
    // Header text follows the latest header of any magazine.
    bool rolling_clock = true;
    // Store non-decimal pages at every level.
    bool store_all_pages = false;
    // Report every machine step as a trace event.
    bool trace = false;

    friend constexpr bool operator==(const Settings&, const Settings&) = default;
};

} // namespace brimtal_core::acq
