// The sound helper's output. It holds no connection to anything: the mix
// goes, a frame at a time (protocol/sound_frames.hpp), through the pipe
// the launcher handed it at its start to the player, which alone talks to
// the desktop's sound server. Frames are sent only while a voice plays; the
// pipe's small size makes each write wait for the output to take what went
// before, so the output paces the mixer.
#pragma once

#include "protocol/sound_frames.hpp"
#include "sound/audio.hpp"
#include "sound/wake.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace sound::audio::device {

namespace frames = protocol::sound_frames;

// One frame of the mix and the per-Mixer scratch it is rendered with:
// made once, so that rendering allocates nothing.
struct Frame {
    std::array<std::int16_t, frames::FRAME_SAMPLES> samples {};
    std::array<std::int16_t, frames::FRAME_SAMPLES> scratch {};
};

// Renders the next frame of the bank's mix (the caller holds its lock) and
// raises the peak to the frame's highest magnitude. Allocates nothing.
void render_frame(Mixers& mixers, Frame& frame, std::atomic<std::uint16_t>& peak);

// Raises peak to at least value, never lowering it.
void raise_peak(std::atomic<std::uint16_t>& peak, std::uint16_t value);

struct Output {
    // Handed to the watcher by the main loop.
    std::optional<wake::Receiver> wake_ups;
    std::shared_ptr<Bank> bank;
    std::shared_ptr<std::atomic<std::uint16_t>> peak;
    int frames_fd = -1;
    int verdict_fd = -1; // the player's later words

    // Waits for the player's first answer on `verdict_fd` (kept open for
    // its later words; closed here on an error) and makes the bank for the
    // frames' rate. An error is a display text.
    [[nodiscard]] static std::expected<Output, std::string> open(int frames_fd, int verdict_fd);
};

// The sender thread's body: waits while no voice plays, then renders and
// writes frame after frame while one does. Returns why it stopped: the
// player no longer takes frames.
[[nodiscard]] std::string send_frames(
    std::shared_ptr<Bank> bank, std::shared_ptr<std::atomic<std::uint16_t>> peak, int frames_fd);

} // namespace sound::audio::device
