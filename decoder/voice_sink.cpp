/*
 * Turns sound calls into command values appended to a list that the Outbox points to but doesn't
 * own. Most calls append exactly one command. The two that carry samples go through a shared
 * helper that cuts the run into pieces, so they append one command per piece and none for an empty
 * run.
 */
#include "decoder/voice_sink.hpp"

#include <algorithm>
#include <limits>

namespace decoder::voice_sink {

namespace audio = protocol::audio;

namespace {

// Separate bits of the start command's flags, so both can be set at once.
constexpr std::uint8_t LOOPED = 0x01;
constexpr std::uint8_t AFTER_CURRENT = 0x02;

// Hands each piece of at most the largest command's samples, with its
// offset from the start of `pcm`, to `emit`.
template <typename Emit>
void in_pieces(std::span<const std::int16_t> pcm, Emit emit)
{
    for (std::size_t at = 0; at < pcm.size(); at += audio::MAX_BLOCK_SAMPLES) {
        // The loop condition keeps `at` below the size, so the subtraction can't wrap. For 70,000
        // samples the last piece starts at 65,536 and has 4464.
        const auto piece = pcm.subspan(at, std::min(audio::MAX_BLOCK_SAMPLES, pcm.size() - at));
        // The piece owns its samples, so the command stays valid after the caller's buffer is
        // gone.
        emit(at, std::vector<std::int16_t>(piece.begin(), piece.end()));
    }
}

} // namespace

void Outbox::define(Sound sound, std::uint32_t rate_hz, std::uint32_t samples)
{
    m_list->emplace_back(audio::Define { .sound = sound, .rate_hz = rate_hz, .samples = samples });
}

void Outbox::samples(Sound sound, std::uint32_t first, std::span<const std::int16_t> pcm)
{
    in_pieces(pcm, [&](std::size_t offset, std::vector<std::int16_t> piece) {
        // A sample number past the largest stays at the largest.
        constexpr std::uint64_t LAST = std::numeric_limits<std::uint32_t>::max();
        // Added in 64 bits because a 32-bit sum would wrap: 100 below the largest number, an
        // offset of 32768 would give 32667.
        const auto piece_first = static_cast<std::uint32_t>(std::min<std::uint64_t>(first + std::uint64_t { offset }, LAST));
        m_list->emplace_back(audio::Samples { .sound = sound, .first = piece_first, .pcm = std::move(piece) });
    });
}

void Outbox::forget(Sound sound) { m_list->emplace_back(audio::Forget { .sound = sound }); }

void Outbox::stream(Sound sound, std::uint32_t rate_hz)
{
    m_list->emplace_back(audio::Stream { .sound = sound, .rate_hz = rate_hz });
}

void Outbox::stream_samples(Sound sound, std::span<const std::int16_t> pcm)
{
    // Streamed pieces carry no sample number, so the offset is ignored and their order in the list
    // alone places them.
    in_pieces(pcm, [&](std::size_t, std::vector<std::int16_t> piece) {
        m_list->emplace_back(audio::StreamSamples { .sound = sound, .pcm = std::move(piece) });
    });
}

void Outbox::start(std::uint8_t channel, const StartArgs& args)
{
    const auto flags = static_cast<std::uint8_t>((args.looped ? LOOPED : 0) | (args.after_current ? AFTER_CURRENT : 0));
    m_list->emplace_back(audio::Start { .channel = channel,
        .sound = args.sound,
        .gain = args.gain,
        .fade_ms = args.fade_ms,
        .duck_percent = args.duck_percent,
        .flags = flags });
}

void Outbox::stop(std::uint8_t channel, std::uint16_t fade_ms)
{
    m_list->emplace_back(audio::Stop { .channel = channel, .fade_ms = fade_ms });
}

void Outbox::gain(std::uint8_t channel, std::uint8_t gain, std::uint16_t fade_ms)
{
    m_list->emplace_back(audio::Gain { .channel = channel, .gain = gain, .fade_ms = fade_ms });
}

} // namespace decoder::voice_sink
