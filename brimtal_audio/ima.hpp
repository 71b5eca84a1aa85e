// IMA ADPCM (DVI) blocks as sound records carry them: the first sample
// (signed 16-bit, little-endian), the step index (0 to 88), a reserved
// byte, then 4-bit codes, low nibble first. A block of n bytes gives
// 2n - 7 samples.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

namespace brimtal_audio::ima {

inline constexpr std::size_t HEADER_BYTES = 4;
inline constexpr std::uint8_t MAX_STEP_INDEX = 88;

struct ImaError {
    enum class Kind : std::uint8_t {
        TooShort,  // a block under 4 bytes
        StepIndex, // a step index above 88 (in `step_index`)
        Capacity,  // the output holds fewer than 2n - 7 samples
    };
    Kind kind;
    std::uint8_t step_index = 0;

    friend bool operator==(const ImaError&, const ImaError&) = default;
};

// Samples a block of `block_bytes` bytes decodes to (at least 4 bytes).
[[nodiscard]] constexpr std::size_t block_samples(std::size_t block_bytes) { return 2 * block_bytes - 7; }

// Decodes one block into the first `capacity` samples of `out`
// (`capacity` is at most out.size()); gives the number of samples.
[[nodiscard]] std::expected<std::size_t, ImaError> decode_block(
    std::span<const std::uint8_t> block, std::span<std::int16_t> out, std::size_t capacity);

} // namespace brimtal_audio::ima
