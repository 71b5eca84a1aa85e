// The sound helper's mix on its way to the player, the one process that
// talks to the desktop's sound server: fixed-size frames of mono signed
// 16-bit samples in this machine's byte order at one fixed rate, through a
// pipe the launcher hands the sound helper at its start. The player reads
// and plays whole frames and looks at nothing in them.
//
// The pipe holds at most PIPE_BYTES, so the helper's writes wait for the
// output to take what went before: the output paces the mixer, and the pipe
// adds at most PIPE_BYTES of latency (about 43 ms).
//
// Beside it the helper gets the read end of a second pipe, on which the
// player answers first whether it can play at all: OUTPUT_USABLE, or the
// pipe closed without it. The output itself is opened only when frames
// come; each time it then cannot be opened (where it could before, or
// never was), the player says OUTPUT_UNUSABLE on the same pipe, and tries
// it again at the next sound.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace protocol::sound_frames {

inline constexpr std::uint32_t RATE_HZ = 48'000;
inline constexpr std::size_t FRAME_SAMPLES = 512; // 10.7 ms
inline constexpr std::size_t FRAME_BYTES = FRAME_SAMPLES * sizeof(std::int16_t);
// One page: the least a pipe can be given, four frames.
inline constexpr std::size_t PIPE_BYTES = 4'096;
static_assert(PIPE_BYTES % FRAME_BYTES == 0);

// Where the helper finds its two pipes.
inline constexpr int FRAMES_DESCRIPTOR = 3;  // the write end of the frames
inline constexpr int VERDICT_DESCRIPTOR = 4; // the read end of the player's answer
inline constexpr char OUTPUT_USABLE = 'y';
inline constexpr char OUTPUT_UNUSABLE = 'n';

// How long the player keeps the output open after the last frame.
inline constexpr std::chrono::milliseconds IDLE_CLOSE { 2'000 };

} // namespace protocol::sound_frames
