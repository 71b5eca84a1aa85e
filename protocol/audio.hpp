// Sound commands: what a decoder makes of the sound in its stream, and what
// the core forwards to the sound helper for one source.
#pragma once

#include "brimtal_base/sound.hpp"
#include "protocol/error.hpp"
#include "protocol/wire.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

namespace protocol::audio {

using error::ProtocolError;

// The longest sound: two minutes at 48 kHz.
inline constexpr std::uint32_t MAX_SOUND_SAMPLES = 5'760'000;
// One Samples or StreamSamples command carries at most this many samples
// (65,536 bytes), so a long sound travels as a sequence of blocks.
inline constexpr std::size_t MAX_BLOCK_SAMPLES = 32'768;
inline constexpr std::size_t CHANNELS = 4;
inline constexpr std::uint8_t MAX_GAIN = 100;
inline constexpr std::uint16_t MIN_FADE_MS = 5;
inline constexpr std::uint16_t MAX_FADE_MS = 10'000;

// The sample rates a sound may have.
inline constexpr std::uint32_t RATES_HZ[] = { 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000 };
// The ducking levels a Start may ask for, in percent.
inline constexpr std::uint8_t DUCK_PERCENTS[] = { 3, 6, 13, 25, 40, 63, 100 };

using Sound = brimtal_base::sound::Sound;

enum class Op : std::uint8_t {
    Define = 1,
    Samples = 2,
    Forget = 3,
    Start = 4,
    Stop = 5,
    Gain = 6,
    Reset = 7,
    Stream = 8,
    StreamSamples = 9,
    Mute = 10,
};

struct Define {
    Sound sound;
    std::uint32_t rate_hz = 0;
    std::uint32_t samples = 0;
    friend bool operator==(const Define&, const Define&) = default;
};

struct Samples {
    Sound sound;
    std::uint32_t first = 0;
    std::vector<std::int16_t> pcm;
    friend bool operator==(const Samples&, const Samples&) = default;
};

struct Forget {
    Sound sound;
    friend bool operator==(const Forget&, const Forget&) = default;
};

struct Start {
    std::uint8_t channel = 0;
    Sound sound;
    std::uint8_t gain = 0;
    std::uint16_t fade_ms = MIN_FADE_MS;
    std::uint8_t duck_percent = 100;
    std::uint8_t flags = 0; // bit 0 looped, bit 1 after the current sound

    [[nodiscard]] bool looped() const { return (flags & 1) != 0; }
    [[nodiscard]] bool after_current() const { return (flags & 2) != 0; }
    friend bool operator==(const Start&, const Start&) = default;
};

struct Stop {
    std::uint8_t channel = 0;
    std::uint16_t fade_ms = MIN_FADE_MS;
    friend bool operator==(const Stop&, const Stop&) = default;
};

struct Gain {
    std::uint8_t channel = 0;
    std::uint8_t gain = 0;
    std::uint16_t fade_ms = MIN_FADE_MS;
    friend bool operator==(const Gain&, const Gain&) = default;
};

struct Stream {
    Sound sound;
    std::uint32_t rate_hz = 0;
    friend bool operator==(const Stream&, const Stream&) = default;
};

struct StreamSamples {
    Sound sound;
    std::vector<std::int16_t> pcm;
    friend bool operator==(const StreamSamples&, const StreamSamples&) = default;
};

// A control command of the core: silence and forget everything of a source.
struct Reset {
    friend bool operator==(const Reset&, const Reset&) = default;
};

// A control command of the core: mute or unmute a source.
struct Mute {
    bool mute = false;
    friend bool operator==(const Mute&, const Mute&) = default;
};

using Audio = std::variant<Define, Samples, Forget, Start, Stop, Gain, Stream, StreamSamples, Reset, Mute>;

// Whether Reset and Mute may appear: only in the core's messages to the
// sound helper, never in a decoder's.
enum class Control : std::uint8_t { Refused, Allowed };

[[nodiscard]] Op op_of(const Audio& command);

// Reads one command that fills the rest of the payload.
[[nodiscard]] std::expected<Audio, ProtocolError> read_audio(wire::Cursor& cursor, Control control);

// Appends one command, then reads the appended bytes back under the same
// control rule, so that nothing leaves that its receiver would refuse. On a
// refusal the payload is left as it was.
[[nodiscard]] std::expected<void, ProtocolError> write_audio(
    wire::Payload& payload, const Audio& command, Control control);

// A rate_hz field ("sample rate" unless one of RATES_HZ).
[[nodiscard]] std::expected<std::uint32_t, ProtocolError> read_rate(wire::Cursor& cursor);

[[nodiscard]] bool is_rate(std::uint32_t rate_hz);
[[nodiscard]] bool is_duck(std::uint8_t percent);

} // namespace protocol::audio
