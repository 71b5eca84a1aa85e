// The sound records a record frame carries: a Definition announces a sound,
// Blocks records carry its coded blocks, and a Control starts, stops or
// changes the gain of one of the four playback channels.
#pragma once

#include "brimtal_audio/record/error.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>

namespace brimtal_audio::record {

enum class Codec : std::uint8_t {
    Pcm,      // 16-bit signed little-endian samples
    ImaAdpcm, // IMA ADPCM blocks of 256 or 512 bytes
    Opus,     // one Opus packet of 1 to 160 bytes per block, 960 samples
    Unknown,  // a codec byte above 2: kept, but the store ignores the sound
};

enum class Operation : std::uint8_t { Start, Stop, Gain };

// The rates a Definition's rate index names, index 0 to 7.
inline constexpr std::array<std::uint32_t, 8> RATES_HZ { 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000 };
// The duck levels a Control's duck index names, in percent.
inline constexpr std::array<std::uint8_t, 7> DUCK_PERCENTS { 100, 63, 40, 25, 13, 6, 3 };

inline constexpr std::size_t DEFINITION_FIXED_BYTES = 17;
inline constexpr std::size_t BLOCKS_HEADER_BYTES = 5;
inline constexpr std::size_t CONTROL_BYTES = 14;
// The largest blocks of each codec.
inline constexpr std::uint16_t MAX_PCM_BLOCK_BYTES = 1000;
inline constexpr std::uint16_t MAX_OPUS_BLOCK_BYTES = 160;
inline constexpr std::uint32_t OPUS_BLOCK_SAMPLES = 960; // 20 ms at 48 kHz
// Extension payload limits, by extension type.
inline constexpr std::size_t MAX_EXTENSION_1_BYTES = 64;
inline constexpr std::size_t MAX_EXTENSION_2_BYTES = 16;
// Control limits.
inline constexpr std::uint8_t CHANNELS = 4;
inline constexpr std::uint8_t MAX_GAIN = 100;
inline constexpr std::uint16_t MAX_FADE_MS = 10'000;
inline constexpr std::uint16_t NO_PAGE = 0xFFFF;

// Control flag bits.
inline constexpr std::uint8_t FLAG_EARLY = 0x01;
inline constexpr std::uint8_t FLAG_LOOPED = 0x02;
inline constexpr std::uint8_t FLAG_AFTER_CURRENT = 0x04;

// The last extension of one type a Definition carried: up to N bytes.
template <std::size_t N>
struct Extension {
    std::array<std::uint8_t, N> bytes {};
    std::uint8_t length = 0;

    [[nodiscard]] std::span<const std::uint8_t> view() const { return std::span(bytes).first(length); }
    friend bool operator==(const Extension&, const Extension&) = default;
};

struct Definition {
    std::uint8_t handle = 0;
    std::uint16_t generation = 0;
    std::uint32_t stamp = 0;
    Codec codec = Codec::Pcm;
    std::uint32_t rate_hz = 0;
    std::uint16_t block_size = 0;
    std::uint32_t total_samples = 0; // 0: a live sound, with no fixed length
    std::uint16_t block_count = 0;
    // Kept, though nothing reads them.
    std::optional<Extension<MAX_EXTENSION_1_BYTES>> extension_1 {};
    std::optional<Extension<MAX_EXTENSION_2_BYTES>> extension_2 {};

    [[nodiscard]] bool live() const { return total_samples == 0; }
    friend bool operator==(const Definition&, const Definition&) = default;
};

struct Blocks {
    std::uint8_t handle = 0;
    std::uint16_t generation = 0;
    std::uint16_t first = 0;            // number of the first block carried
    std::span<const std::uint8_t> data {}; // whole blocks; views the frame's bytes

    friend bool operator==(const Blocks& a, const Blocks& b)
    {
        return a.handle == b.handle && a.generation == b.generation && a.first == b.first
            && std::ranges::equal(a.data, b.data);
    }
};

struct Control {
    std::uint8_t channel = 0;
    std::uint16_t sequence = 0;
    Operation operation = Operation::Start;
    std::uint8_t handle = 0;
    std::uint16_t generation = 0;
    std::uint8_t gain = 0;
    std::uint16_t fade_ms = 0;
    std::uint8_t flags = 0;      // FLAG_EARLY, FLAG_LOOPED, FLAG_AFTER_CURRENT
    std::uint8_t duck = 0;       // index into DUCK_PERCENTS
    std::optional<std::uint16_t> page {}; // the page the play is bound to

    friend bool operator==(const Control&, const Control&) = default;
};

using Record = std::variant<Definition, Blocks, Control>;

// Samples per block of a codec with that block size; nothing for an
// unknown codec.
[[nodiscard]] std::optional<std::uint32_t> samples_per_block(Codec codec, std::uint16_t block_size);

// Checks a whole frame and parses its body by kind. A Blocks record views
// `frame`.
[[nodiscard]] std::expected<Record, RecordError> parse(std::span<const std::uint8_t> frame);

// Parses a body of kind 1 to 3 (anything else is refused by kind).
[[nodiscard]] std::expected<Record, RecordError> parse_body(std::uint8_t kind, std::span<const std::uint8_t> body);

} // namespace brimtal_audio::record
