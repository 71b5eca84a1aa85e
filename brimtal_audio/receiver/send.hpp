// Turning a PCM or IMA ADPCM block into samples.
#pragma once

#include "brimtal_audio/record/record.hpp"

#include <cstdint>
#include <span>

namespace brimtal_audio::receiver::send {

// The most samples a PCM or IMA ADPCM block gives (an IMA block of 512 bytes).
inline constexpr std::size_t MAX_BLOCK_SAMPLES = 1017;

struct Decoded {
    bool ok = false;
    std::size_t count = 0;
};

// PCM: the block's little-endian samples (at most 1,017); IMA ADPCM: the
// block decoded. Any other codec fails.
[[nodiscard]] Decoded decode(record::Codec codec, std::span<const std::uint8_t> block,
                             std::span<std::int16_t, MAX_BLOCK_SAMPLES> out);

} // namespace brimtal_audio::receiver::send
