// One stored sound of a source: a plain sound sent in pieces, or a stream's
// ring fed continuously. Owned by its Mixer.
#pragma once

#include "brimtal_base/sound.hpp"

#include <cstdint>
#include <vector>

namespace brimtal_audio_mix::sound {

// The name the core gave the sound: two sounds are the same sound when
// handle and generation are both equal.
using SoundId = brimtal_base::sound::Sound;

struct Sound {
    // A plain sound's samples (its length is the sound's length), or a
    // stream's ring.
    std::vector<std::int16_t> samples;
    // Streams only: the absolute index of the next sample to be written,
    // counted since the stream was installed. Always 0 for a plain sound.
    std::int64_t write_pos = 0;
    SoundId id;
    // At least 1 Hz.
    std::uint32_t rate_hz = 1;
    // Set by a forget: the sound goes at the next purge that finds no slot
    // naming it.
    bool forgotten = false;
    bool stream = false;
};

} // namespace brimtal_audio_mix::sound
