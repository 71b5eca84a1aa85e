// The two Opus decoding lanes of the sound receiver. An Opus decoder keeps
// state from one 20 ms frame to the next, so a lane decodes one sound's
// blocks strictly in order; at most two Opus sounds decode at a time.
#pragma once

#include "brimtal_audio/store.hpp"
#include "brimtal_opus/decoder.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_audio::receiver::opus {

using port::Sound;

struct Lane {
    brimtal_opus::decoder::Decoder decoder;
    std::optional<Sound> owner {};
    std::uint16_t next = 0; // the block it decodes next
};

struct Lanes {
    std::array<Lane, 2> lanes;

    // Two lanes with fresh decoders and no owners.
    [[nodiscard]] static Lanes make();

    // The lane the sound owns; else a free lane, or one whose owner left the
    // store. A lane that changes owner starts at `start_block` with its
    // decoder reset. Nothing when both lanes are busy.
    [[nodiscard]] Lane* claim(const store::Store& store, Sound sound, std::uint16_t start_block);
    // Lanes owned by the sound lose their owner (their decoders are kept).
    void release(Sound sound);
    [[nodiscard]] bool owns(Sound sound) const;
};

} // namespace brimtal_audio::receiver::opus
