// A voice sink that writes down every call, in order, for tests of the
// sound receiver.
#pragma once

#include "brimtal_audio/port/voice_sink.hpp"

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace recording_sink {

using brimtal_audio::port::Sound;
using brimtal_audio::port::StartArgs;

// The defaulted comparison in each call struct lets a test match recorded calls against expected
// ones whole; a field added later joins the comparison by itself.
struct Define {
    Sound sound;
    std::uint32_t rate_hz = 0;
    std::uint32_t samples = 0;
    friend bool operator==(const Define&, const Define&) = default;
};
struct Samples {
    Sound sound;
    std::uint32_t first = 0;
    // An owned copy, so the entry stays valid if the caller reuses its buffer after the call.
    std::vector<std::int16_t> pcm;
    friend bool operator==(const Samples&, const Samples&) = default;
};
struct Forget {
    Sound sound;
    friend bool operator==(const Forget&, const Forget&) = default;
};
struct Stream {
    Sound sound;
    std::uint32_t rate_hz = 0;
    friend bool operator==(const Stream&, const Stream&) = default;
};
// Carries no position, unlike `Samples`: the place of a chunk in the stream follows only from its
// order in `calls`.
struct StreamSamples {
    Sound sound;
    std::vector<std::int16_t> pcm;
    friend bool operator==(const StreamSamples&, const StreamSamples&) = default;
};
struct Start {
    std::uint8_t channel = 0;
    StartArgs args;
    friend bool operator==(const Start&, const Start&) = default;
};
struct Stop {
    std::uint8_t channel = 0;
    std::uint16_t fade_ms = 0;
    friend bool operator==(const Stop&, const Stop&) = default;
};
struct Gain {
    std::uint8_t channel = 0;
    std::uint8_t gain = 0;
    std::uint16_t fade_ms = 0;
    friend bool operator==(const Gain&, const Gain&) = default;
};

using Call = std::variant<Define, Samples, Forget, Stream, StreamSamples, Start, Stop, Gain>;

// Each override that acts on a sound or channel appends one `Call` with its arguments unchecked,
// so the sequence is kept across kinds, even for a channel out of range.
class RecordingSink final : public brimtal_audio::port::VoiceSink {
public:
    // Four matches the channels a Control record can name, 0 to 3.
    explicit RecordingSink(std::uint8_t channel_count = 4)
        : m_channels(channel_count)
    {
    }

    // Nothing in the class empties this; a test that works in stages can clear it between them.
    std::vector<Call> calls;

    // The calls of one kind, in order.
    template <typename T>
    [[nodiscard]] std::vector<T> only() const
    {
        // `T` must be one of the alternatives of `Call`, or std::get_if does not compile. The
        // result is a copy, unaffected by later calls.
        std::vector<T> out;
        for (const Call& c : calls)
            if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
        return out;
    }

    // Leaves no entry in `calls`, so asking for the count does not disturb an expected sequence.
    [[nodiscard]] std::uint8_t channels() override { return m_channels; }
    void define(Sound sound, std::uint32_t rate_hz, std::uint32_t samples) override
    {
        calls.emplace_back(Define { sound, rate_hz, samples });
    }
    void samples(Sound sound, std::uint32_t first, std::span<const std::int16_t> pcm) override
    {
        // Copies the samples out of the span; an empty span still leaves an entry, with empty
        // `pcm`.
        calls.emplace_back(Samples { sound, first, { pcm.begin(), pcm.end() } });
    }
    void forget(Sound sound) override { calls.emplace_back(Forget { sound }); }
    void stream(Sound sound, std::uint32_t rate_hz) override { calls.emplace_back(Stream { sound, rate_hz }); }
    void stream_samples(Sound sound, std::span<const std::int16_t> pcm) override
    {
        calls.emplace_back(StreamSamples { sound, { pcm.begin(), pcm.end() } });
    }
    void start(std::uint8_t channel, const StartArgs& args) override { calls.emplace_back(Start { channel, args }); }
    void stop(std::uint8_t channel, std::uint16_t fade_ms) override { calls.emplace_back(Stop { channel, fade_ms }); }
    void gain(std::uint8_t channel, std::uint8_t gain, std::uint16_t fade_ms) override
    {
        calls.emplace_back(Gain { channel, gain, fade_ms });
    }

private:
    std::uint8_t m_channels;
};

} // namespace recording_sink
