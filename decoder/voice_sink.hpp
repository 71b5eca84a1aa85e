// The decoder's voice sink: every call of the sound receiver becomes a sound
// command on the engine's list, which the main loop sends to the core in
// order.
#pragma once

#include "brimtal_audio/port/voice_sink.hpp"
#include "protocol/audio.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace decoder::voice_sink {

using brimtal_audio::port::Sound;
using brimtal_audio::port::StartArgs;

// The playback channels of one decoder's sound source.
inline constexpr std::uint8_t CHANNELS = 4;

// A handle on a list of sound commands (the engine's): appends one command
// per call, in call order, cutting samples into commands of at most
// 32,768. Copies of samples are the only allocations besides the list's
// growth.
class Outbox final : public brimtal_audio::port::VoiceSink {
public:
    explicit Outbox(std::vector<protocol::audio::Audio>& list)
        : m_list(&list)
    {
    }

    [[nodiscard]] std::uint8_t channels() override { return CHANNELS; }
    void define(Sound sound, std::uint32_t rate_hz, std::uint32_t samples) override;
    void samples(Sound sound, std::uint32_t first, std::span<const std::int16_t> pcm) override;
    void forget(Sound sound) override;
    void stream(Sound sound, std::uint32_t rate_hz) override;
    void stream_samples(Sound sound, std::span<const std::int16_t> pcm) override;
    void start(std::uint8_t channel, const StartArgs& args) override;
    void stop(std::uint8_t channel, std::uint16_t fade_ms) override;
    void gain(std::uint8_t channel, std::uint8_t gain, std::uint16_t fade_ms) override;

private:
    std::vector<protocol::audio::Audio>* m_list; // not owned
};

} // namespace decoder::voice_sink
