// The sound state of every channel between its decoder and the sound
// helper: which sounds the decoder defined and how many samples they hold,
// which page's sound each decoder plays, and the mute state of each tab's
// source. Commands that would pass the sample limits, or that name sounds
// the sound helper does not have, are dropped here. A pure model used on the
// core's main thread; the source number of a channel is its channel number.
#pragma once

#include "protocol/audio.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/sound.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>

namespace brimtal::hearing {

// What the sound helper holds for one channel and for all: 32 MiB and
// 64 MiB of 16-bit samples.
inline constexpr std::uint64_t MAX_CHANNEL_SAMPLES = 16'777'216;
inline constexpr std::uint64_t MAX_TOTAL_SAMPLES = 33'554'432;
// A stream counts two seconds at 48 kHz, whatever it later carries.
inline constexpr std::uint32_t STREAM_SAMPLES = 96'000;

struct SoundKey {
    std::uint8_t handle = 0;
    std::uint16_t generation = 0;
    friend auto operator<=>(const SoundKey&, const SoundKey&) = default;
};

struct SoundEntry {
    std::uint32_t length = 0; // samples
    bool stream = false;
    friend bool operator==(const SoundEntry&, const SoundEntry&) = default;
};

struct ChannelSound {
    std::map<SoundKey, SoundEntry> sounds;
    std::uint64_t samples = 0;
    std::optional<std::uint16_t> sound_page {};
    bool muted = false;
};

// A message for one channel's decoder.
struct ForDecoder {
    std::uint32_t channel = 0;
    protocol::decoder::ToDecoder message;
    friend bool operator==(const ForDecoder&, const ForDecoder&) = default;
};

class Hearing {
public:
    // One sound command of a channel's decoder: the command for the sound
    // helper with the channel as its source, or nothing when it is dropped.
    // The command's samples are moved on, never copied.
    [[nodiscard]] std::optional<protocol::sound::Audio> decoded(
        std::uint32_t channel, protocol::audio::Audio&& command);
    // The page shown in the active tab: which page's sound its decoder plays.
    [[nodiscard]] std::optional<ForDecoder> open(std::optional<std::uint32_t> shown_channel,
        std::optional<std::pair<std::uint32_t, std::uint16_t>> shown_page);
    [[nodiscard]] std::optional<protocol::sound::Audio> mute(std::uint32_t channel, bool mute);
    [[nodiscard]] std::optional<protocol::sound::Audio> channel_gone(std::uint32_t channel);

    [[nodiscard]] std::uint64_t total_samples() const { return m_total_samples; }
    [[nodiscard]] const ChannelSound* channel(std::uint32_t channel) const;
    [[nodiscard]] const std::map<std::uint32_t, ChannelSound>& channels() const { return m_channels; }

private:
    // Records a defined sound or a stream when both limits allow it.
    [[nodiscard]] bool hold(ChannelSound& sound, SoundKey key, SoundEntry entry);

    std::map<std::uint32_t, ChannelSound> m_channels;
    std::uint64_t m_total_samples = 0;
};

} // namespace brimtal::hearing
