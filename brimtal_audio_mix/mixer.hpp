// The mixing engine of one sound source: its sounds and streams, four
// playback channels with a playing, a fading and a queued slot each, ducking
// between channels and a master gain. Renders mono i16 samples at the output
// device's rate with integer arithmetic only; no operation fails, and render
// allocates nothing.
#pragma once

#include "brimtal_audio_mix/mixer_quantities.hpp"
#include "brimtal_audio_mix/sound.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brimtal_audio_mix::mixer {

using sound::Sound;
using sound::SoundId;

inline constexpr std::size_t CHANNELS = 4;

enum class VoiceState : std::uint8_t {
    Playing,
    Stopping, // fading to silence; removed once its gain is 0
};

// A 32.32 read position in source samples; for a stream an absolute index
// comparable with the stream's write_pos.
struct Position {
    std::int64_t whole = 0;
    std::uint32_t fraction = 0;

    friend bool operator==(const Position&, const Position&) = default;
};

struct Voice {
    Position position;
    // 32.32 increment per output sample; base_step except for a stream under
    // rate correction.
    std::uint64_t step = 0;
    std::uint64_t base_step = 0;
    // Looked up by id at every sample, so a redefined sound plays on.
    SoundId sound;
    Ramp gain { 0, 0, 0 };
    // As requested; raised to the shortest fade only where it is used.
    std::uint16_t fade_ms = 0;
    // The level this voice pulls the other channels to while it plays
    // (100: no ducking).
    std::uint8_t duck_percent = 100;
    // False: a stream voice waiting for its 400 ms lead.
    bool primed = true;
    bool looped = false;
    VoiceState state = VoiceState::Playing;
};

// A start: the fields of a start command without its channel.
struct StartRequest {
    SoundId sound;
    std::uint16_t fade_ms = SHORTEST_FADE_MS;
    std::uint8_t gain_percent = 100;
    std::uint8_t duck_percent = 100;
    bool looped = false;
    // Wait for the channel's playing voice to end.
    bool after_current = false;

    friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

struct ChannelState {
    // The ducking gain of this channel; absent until the first rendered
    // sample, and absent counts as unity standing still.
    std::optional<Ramp> duck;
    std::optional<Voice> playing;
    // The previous voice, fading out after a new start replaced it.
    std::optional<Voice> fading;
    std::optional<StartRequest> queued;
};

struct Mixer {
    // In insertion order; a sound is found by a linear search of this short
    // list, the first with its id.
    std::vector<Sound> sounds;
    std::array<ChannelState, CHANNELS> channels {};
    std::uint32_t device_rate_hz = 1;
    Ramp master;
    bool muted = false;
    std::uint8_t volume = 100;

    // A Mixer rendering at device_rate_hz (0 is raised to 1).
    explicit Mixer(std::uint32_t device_rate_hz);

    // The master gain's new target, reached over 5 ms.
    void set_master(std::uint8_t volume, bool muted);

    // Installs a plain sound; samples are already of its length.
    void define_with(SoundId id, std::uint32_t rate_hz, std::vector<std::int16_t> samples);
    // Writes pcm into the sound from index first; what lies past its end is
    // dropped.
    void samples(SoundId id, std::uint64_t first, std::span<const std::int16_t> pcm);
    void forget(SoundId id);

    // Channels above 3 and unknown sounds are ignored by these three.
    void start(std::uint8_t channel, const StartRequest& request);
    void stop(std::uint8_t channel, std::uint16_t fade_ms);
    void gain(std::uint8_t channel, std::uint8_t gain_percent, std::uint16_t fade_ms);

    // Whether any playing, fading or queued slot is occupied.
    [[nodiscard]] bool active() const;

    // Overwrites every element of out with the next output samples.
    void render(std::span<std::int16_t> out);

    // The only ring length stream_with accepts for rate_hz.
    [[nodiscard]] static std::uint32_t stream_ring(std::uint32_t rate_hz);
    // Installs a stream over ring; a ring of another length than
    // stream_ring(rate_hz) is handed back and nothing changes.
    [[nodiscard]] std::optional<std::vector<std::int16_t>> stream_with(
        SoundId id, std::uint32_t rate_hz, std::vector<std::int16_t> ring);
    // Appends to the first stream with the id.
    void stream_samples(SoundId id, std::span<const std::int16_t> pcm);

    // The first sound with the id, or none.
    [[nodiscard]] const Sound* find(SoundId id) const;
    // The samples held by every sound of this Mixer, forgotten ones included.
    [[nodiscard]] std::uint64_t held_samples() const;

    // A sound is kept while it is not forgotten or any slot names it.
    [[nodiscard]] bool in_use(const Sound& sound) const;
    // Removes every sound that is not in use, keeping the order of the rest.
    void purge();

private:
    [[nodiscard]] bool named_by_a_slot(SoundId id) const;
    void correct_stream_rates();
    void update_duck_ramps();
    std::int32_t render_channel(ChannelState& channel);
};

} // namespace brimtal_audio_mix::mixer
