// A request to play a sound on a channel, as a Control record makes it.
#pragma once

#include "brimtal_audio/port/voice_sink.hpp"
#include "brimtal_audio/record/record.hpp"

#include <cstdint>
#include <optional>

namespace brimtal_audio::control {

using port::Sound;

// The shortest fade a command carries.
inline constexpr std::uint16_t MIN_FADE_MS = 5;

// A record's fade as a command carries it: below 6 ms, 5.
[[nodiscard]] constexpr std::uint16_t fade(std::uint16_t fade_ms) { return fade_ms < 6 ? MIN_FADE_MS : fade_ms; }

struct Play {
    std::optional<std::uint16_t> page {};
    Sound sound;
    std::uint16_t fade_ms = MIN_FADE_MS;
    bool early = false;
    bool looped = false;
    bool after_current = false;
    std::uint8_t gain = 0;
    std::uint8_t duck_percent = 100;

    [[nodiscard]] static Play from_control(const record::Control& control);
    friend bool operator==(const Play&, const Play&) = default;
};

inline Play Play::from_control(const record::Control& c)
{
    return { .page = c.page,
        .sound = { .handle = c.handle, .generation = c.generation },
        .fade_ms = fade(c.fade_ms),
        .early = (c.flags & record::FLAG_EARLY) != 0,
        .looped = (c.flags & record::FLAG_LOOPED) != 0,
        .after_current = (c.flags & record::FLAG_AFTER_CURRENT) != 0,
        .gain = c.gain,
        .duck_percent = c.duck < record::DUCK_PERCENTS.size() ? record::DUCK_PERCENTS[c.duck] : std::uint8_t { 100 } };
}

} // namespace brimtal_audio::control
