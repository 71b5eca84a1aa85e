// Where the sound receiver says what is to be heard: the voice sink. The
// receiver never plays sound itself; it defines sounds, sends their
// samples, and starts, stops and fades the sink's playback channels. The
// decoder's sink turns every call into a sound command for the core.
#pragma once

#include "brimtal_base/sound.hpp"

#include <cstdint>
#include <span>

namespace brimtal_audio::port {

using Sound = brimtal_base::sound::Sound;

// How a sound starts on a channel.
struct StartArgs {
    Sound sound;
    std::uint8_t gain = 0;       // 0 to 100
    std::uint16_t fade_ms = 5;   // 5 to 10,000
    bool looped = false;
    std::uint8_t duck_percent = 100; // one of 100, 63, 40, 25, 13, 6, 3
    bool after_current = false;

    friend bool operator==(const StartArgs&, const StartArgs&) = default;
};

class VoiceSink {
public:
    virtual ~VoiceSink() = default;

    // The number of playback channels the sink offers.
    [[nodiscard]] virtual std::uint8_t channels() = 0;
    // A stored sound of `samples` samples at `rate_hz` will be sent.
    virtual void define(Sound sound, std::uint32_t rate_hz, std::uint32_t samples) = 0;
    // Samples of a stored sound from sample `first` on. `pcm` is not kept.
    virtual void samples(Sound sound, std::uint32_t first, std::span<const std::int16_t> pcm) = 0;
    // The sound is gone; its samples may be dropped.
    virtual void forget(Sound sound) = 0;
    // A live sound starts; its samples follow.
    virtual void stream(Sound sound, std::uint32_t rate_hz) = 0;
    // The next samples of a live sound. `pcm` is not kept.
    virtual void stream_samples(Sound sound, std::span<const std::int16_t> pcm) = 0;
    virtual void start(std::uint8_t channel, const StartArgs& args) = 0;
    virtual void stop(std::uint8_t channel, std::uint16_t fade_ms) = 0;
    virtual void gain(std::uint8_t channel, std::uint8_t gain, std::uint16_t fade_ms) = 0;

protected:
    VoiceSink() = default;
    VoiceSink(const VoiceSink&) = default;
    VoiceSink& operator=(const VoiceSink&) = default;
};

} // namespace brimtal_audio::port
