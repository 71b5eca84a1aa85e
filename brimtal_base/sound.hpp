// A sound's name between the sound receiver, the sound commands that carry
// it to the core and the mixer that plays it, defined below all three.
#pragma once

#include <cstdint>

namespace brimtal_base::sound {

// One defined sound or stream of a source: a handle and its generation; a
// newer generation of the same handle replaces the older sound.
struct Sound {
    std::uint8_t handle = 0;
    std::uint16_t generation = 0;

    friend bool operator==(const Sound&, const Sound&) = default;
};

} // namespace brimtal_base::sound
