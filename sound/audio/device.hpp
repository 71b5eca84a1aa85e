// The audio output: one SDL output stream on the default device, in the
// device's own format, fed by a callback that renders the bank in mono and
// writes each sample to every channel. Paused while nothing sounds.
#pragma once

#include "sound/audio.hpp"
#include "sound/wake.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sound::audio::device {

enum class SampleType : std::uint8_t { I16, U16, F32 };

// A callback renders at most this many frames at a time, so its scratch is
// bounded whatever buffer the audio layer asks for.
inline constexpr std::size_t PIECE_FRAMES = 8'192;

// What the data callback owns and shares.
struct Feed {
    std::shared_ptr<Bank> bank;
    std::shared_ptr<std::atomic<std::uint16_t>> peak;
    SampleType type = SampleType::I16;
    std::uint16_t channels = 1; // at least 1
    // The first half takes one piece's mono mix, the second half is the
    // per-Mixer scratch of Mixers::render. Allocated once.
    std::vector<std::int16_t> scratch = std::vector<std::int16_t>(2 * PIECE_FRAMES);
};

[[nodiscard]] std::size_t bytes_per_sample(SampleType type);

// The samples of the next piece of a buffer with remaining_samples left:
// at most PIECE_FRAMES frames of `channels` samples each.
[[nodiscard]] std::size_t next_piece(std::size_t remaining_samples, std::size_t channels);

// The data callback's work for one interleaved output buffer: renders it in
// pieces of at most PIECE_FRAMES frames under the bank's lock, converts, and
// raises the shared peak. Allocates nothing.
void fill(Feed& feed, std::span<std::uint8_t> buffer);

// Raises peak to at least value, never lowering it.
void raise_peak(std::atomic<std::uint16_t>& peak, std::uint16_t value);

class Speaker {
public:
    // Opens the default output device, paused. Errors are display texts.
    [[nodiscard]] static std::expected<Speaker, std::string> open();

    Speaker(Speaker&&) noexcept;
    Speaker& operator=(Speaker&&) = delete;
    ~Speaker();

    // Plays or pauses the stream; nothing when already so.
    void set_playing(bool playing);

    // Handed to the watcher by the main loop.
    std::optional<wake::Receiver> wake_ups;
    std::shared_ptr<Bank> bank;
    std::shared_ptr<std::atomic<std::uint16_t>> peak;

private:
    Speaker() = default;

    std::uint32_t m_device = 0; // SDL_AudioDeviceID; 0 for none
    std::unique_ptr<Feed> m_feed;
    bool m_playing = false;
};

} // namespace sound::audio::device
