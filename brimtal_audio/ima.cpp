/*
 * Decodes one IMA ADPCM block into 16-bit samples. decode_block checks size, step index and
 * capacity before it writes, so a refused block leaves the output as it was. The header then seeds
 * a Predictor, whose sample and step index carry over from code to code, so the codes must be
 * taken strictly in order.
 */
#include "brimtal_audio/ima.hpp"

#include <algorithm>
#include <array>

namespace brimtal_audio::ima {

namespace {

// The step sizes, by step index 0 to 88.
constexpr std::array<std::int32_t, 89> STEPS {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    //  0
    19,    21,    23,    25,    28,    31,    34,    37,    41,    45,    // 10
    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,   // 20
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   // 30
    337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   // 40
    876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  // 50
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  // 60
    5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899, // 70
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,        // 80
};
static_assert(STEPS.size() == MAX_STEP_INDEX + 1);

// The change of the step index, by code.
constexpr std::array<std::int8_t, 16> INDEX_ADJUST { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

struct Predictor {
    std::int32_t sample;
    std::int32_t index;

    std::int16_t take(std::uint8_t code)
    {
        // step / 8, plus step for bit 2, step / 2 for bit 1 and step / 4 for
        // bit 0, rounded down once as a whole (as WAVE decoders do) rather
        // than term by term.
        const std::int32_t step = STEPS[static_cast<std::size_t>(index)];
        const std::int32_t magnitude = code & 7;
        // With step 7 and magnitude 7 this gives 15 * 7 >> 3 = 13, where term by term would give 0
        // + 7 + 3 + 1 = 11. The sign comes after the shift, so code 15 gives -13.
        std::int32_t difference = ((2 * magnitude + 1) * step) >> 3;
        if ((code & 8) != 0) difference = -difference;
        sample = std::clamp(sample + difference, -32768, 32767);
        // Code 7 at index 0 moves to 8, step 16, while code 0 there stays at 0. The clamp keeps
        // the next lookup inside STEPS.
        index = std::clamp(index + INDEX_ADJUST[code], 0, static_cast<std::int32_t>(MAX_STEP_INDEX));
        return static_cast<std::int16_t>(sample);
    }
};

} // namespace

std::expected<std::size_t, ImaError> decode_block(
    std::span<const std::uint8_t> block, std::span<std::int16_t> out, std::size_t capacity)
{
    // Must come before block_samples, whose unsigned 2n - 7 would wrap for n below 4.
    if (block.size() < HEADER_BYTES) return std::unexpected(ImaError { ImaError::Kind::TooShort });
    const std::uint8_t step_index = block[2];
    if (step_index > MAX_STEP_INDEX) return std::unexpected(ImaError { ImaError::Kind::StepIndex, step_index });
    const std::size_t count = block_samples(block.size());
    if (std::min(capacity, out.size()) < count) return std::unexpected(ImaError { ImaError::Kind::Capacity });

    // The cast to 16 bits restores the sign: bytes FF FF give -1, not 65535.
    Predictor p { .sample = static_cast<std::int16_t>(block[0] | block[1] << 8), .index = step_index };
    out[0] = static_cast<std::int16_t>(p.sample);
    std::size_t at = 1;
    // Each byte adds two samples to the header's one: a block of 6 bytes gives 1 + 2 * 2 = 5.
    for (const std::uint8_t byte : block.subspan(HEADER_BYTES)) {
        out[at++] = p.take(byte & 0x0F);
        out[at++] = p.take(static_cast<std::uint8_t>(byte >> 4));
    }
    return count;
}

} // namespace brimtal_audio::ima
