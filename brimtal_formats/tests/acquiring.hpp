// A page decoder with the engine's enhancement store sizes and settings,
// over arrays of its own, for the tests that acquire whole recordings.
#pragma once

#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/acq/packet_clock.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace brimtal_formats::testing {

struct DecoderOverArrays {
    static constexpr std::size_t ENTRIES = 158;
    static constexpr std::size_t RECORDS = 1392;

    explicit DecoderOverArrays(std::size_t slot_count)
        : slots(slot_count)
    {
    }
    // The decoder keeps views of the arrays.
    DecoderOverArrays(const DecoderOverArrays&) = delete;
    DecoderOverArrays& operator=(const DecoderOverArrays&) = delete;

    std::vector<brimtal_core::acq::store::StoredPage> slots;
    std::vector<brimtal_core::acq::enhancement::EnhancementEntry> entries
        = std::vector<brimtal_core::acq::enhancement::EnhancementEntry>(ENTRIES);
    std::vector<brimtal_core::acq::enhancement::EnhancementPacket> pool
        = std::vector<brimtal_core::acq::enhancement::EnhancementPacket>(RECORDS);
    brimtal_core::acq::Decoder decoder = brimtal_core::acq::Decoder::with_enhancement_store(
        slots, brimtal_core::acq::enhancement::EnhancementStore(entries, pool), brimtal_core::acq::Settings {});
    brimtal_core::acq::packet_clock::PacketClock clock {};

    // Starts again as a new decoder over the same arrays: the decoder resets
    // every slot and entry it is given, and the records are made as new ones
    // are. (New arrays for each recording took most of these tests' time
    // under the sanitizers.)
    void restart()
    {
        std::ranges::fill(pool, brimtal_core::acq::enhancement::EnhancementPacket {});
        decoder = brimtal_core::acq::Decoder::with_enhancement_store(
            slots, brimtal_core::acq::enhancement::EnhancementStore(entries, pool), brimtal_core::acq::Settings {});
        clock = {};
    }
};

} // namespace brimtal_formats::testing
