// The stream of a channel the core holds itself: a recording on disk as the
// broker read it, or the start page the core wrote.
#pragma once

#include "brimtal_formats/broadcast_clock.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brimtal::trusted_core {

struct LocalSource {
    std::vector<std::uint8_t> bytes {};
    std::size_t position = 0; // bytes already fed to the channel's decoder
    bool end_sent = false;    // the decoder was told that the stream ended
    std::uint64_t pieces = 0; // pieces fed so far, one a tick
    // A recorded container's broadcast clock, found with the first piece:
    // each piece brings at least a tick's time of its broadcast, and more
    // while the recording catches up to the tab's first page.
    std::optional<brimtal_formats::broadcast_clock::Clock> clock {};
    std::uint64_t reached_ticks = 0; // of the broadcast clock, up to which pieces went
    bool caught_up = false;          // the catch-up is over: pieces go at the broadcast's pace

    friend bool operator==(const LocalSource&, const LocalSource&) = default;
};

} // namespace brimtal::trusted_core
