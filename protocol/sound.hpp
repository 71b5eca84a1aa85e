// The sound channel between the core and the sound helper.
#pragma once

#include "protocol/audio.hpp"
#include "protocol/error.hpp"
#include "protocol/io.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol::sound {

using error::ProtocolError;

// A FromSound::Active lists at most this many sounding sources.
inline constexpr std::size_t MAX_ACTIVE_SOURCES = 64;
inline constexpr std::uint8_t MAX_VOLUME = 100;

enum class Kind : std::uint8_t {
    Audio = 1,    // core to sound helper
    Sound = 2,    // core to sound helper
    Quit = 3,     // core to sound helper
    Active = 4,   // sound helper to core
    NoOutput = 5, // sound helper to core
};

struct KindInfo {
    Kind kind;
    std::string_view name;
    std::size_t min_len;
    std::size_t max_len;
};

inline constexpr std::array<KindInfo, 5> KINDS { {
    { Kind::Audio,    "audio",     4 + 1, error::MAX_PAYLOAD_BYTES },    // 0x01
    { Kind::Sound,    "sound",     2,     2 },                           // 0x02
    { Kind::Quit,     "quit",      0,     0 },                           // 0x03
    { Kind::Active,   "active",    0,     4 * MAX_ACTIVE_SOURCES },      // 0x04
    { Kind::NoOutput, "no output", 0,     0 },                           // 0x05
} };

// One sound command for one source (Reset and Mute allowed).
struct Audio {
    std::uint32_t source = 0;
    audio::Audio command;
    friend bool operator==(const Audio&, const Audio&) = default;
};

// Sound on or off, and the master volume in percent.
struct Sound {
    bool enabled = true;
    std::uint8_t volume = MAX_VOLUME;
    friend bool operator==(const Sound&, const Sound&) = default;
};

struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};

using ToSound = std::variant<Audio, Sound, Quit>;

// The sources that are sounding now; empty for none.
struct Active {
    std::vector<std::uint32_t> sources;
    friend bool operator==(const Active&, const Active&) = default;
};

// The audio output could not be opened for the sound that came; it is
// tried again at the next sound.
struct NoOutput {
    friend bool operator==(const NoOutput&, const NoOutput&) = default;
};

using FromSound = std::variant<Active, NoOutput>;

// The core's writer and reader.
[[nodiscard]] std::expected<void, ProtocolError> write_to_sound(io::ByteSink& sink, const ToSound& message);
[[nodiscard]] std::expected<std::optional<FromSound>, ProtocolError> read_from_sound(io::ByteSource& source);

// What a decoded message holds on the heap beyond the value itself, counted
// as the allocator's blocks: what it costs the core while it waits to be
// handled. Allocates nothing.
[[nodiscard]] std::uint64_t held_bytes(const FromSound& message);

// The sound helper's reader and writer.
[[nodiscard]] std::expected<std::optional<ToSound>, ProtocolError> read_to_sound(io::ByteSource& source);
[[nodiscard]] std::expected<void, ProtocolError> write_from_sound(
    io::ByteSink& sink, std::span<const std::uint32_t> sources);
[[nodiscard]] std::expected<void, ProtocolError> write_no_output(io::ByteSink& sink);

} // namespace protocol::sound
