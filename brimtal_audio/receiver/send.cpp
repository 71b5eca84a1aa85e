#include "brimtal_audio/receiver/send.hpp"

#include "brimtal_audio/ima.hpp"

#include <algorithm>

namespace brimtal_audio::receiver::send {

Decoded decode(record::Codec codec, std::span<const std::uint8_t> block, std::span<std::int16_t, MAX_BLOCK_SAMPLES> out)
{
    switch (codec) {
    case record::Codec::Pcm: {
        const std::size_t count = std::min(block.size() / 2, MAX_BLOCK_SAMPLES);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::int16_t>(block[2 * i] | block[2 * i + 1] << 8);
        return { true, count };
    }
    case record::Codec::ImaAdpcm: {
        const auto count = ima::decode_block(block, out, MAX_BLOCK_SAMPLES);
        if (!count) return {};
        return { true, *count };
    }
    case record::Codec::Opus:
    case record::Codec::Unknown: return {};
    }
    return {};
}

} // namespace brimtal_audio::receiver::send
