// The sound helper's run: a reader of the core's messages, a watcher of the
// active sources, the sender of frames to the player and, when tracing, a
// peak reporter, all feeding one event channel that the main thread serves.
#pragma once

#include "protocol/audio.hpp"
#include "sound/audio.hpp"
#include "sound/events.hpp"
#include "sound/wake.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace sound::process {

namespace event {

struct Audio {
    std::uint32_t source = 0;
    protocol::audio::Audio command;
};
struct Sound {
    std::uint8_t volume = 100;
    bool enabled = true;
};
struct Quit { };
// A protocol error on the input, as its display text.
struct Bad {
    std::string text;
};
// The active sources, ascending.
struct Active {
    std::vector<std::uint32_t> ids;
};
// The input ended.
struct End { };
// The player no longer takes frames, and why.
struct OutputEnded {
    std::string text;
};
// The player could not open the audio output for the sound that came.
struct OutputUnusable { };

} // namespace event

using Event = std::variant<event::Audio, event::Sound, event::Quit, event::Bad, event::Active, event::End,
    event::OutputEnded, event::OutputUnusable>;

// The trace switch: set, whatever its value.
inline constexpr const char* TRACE_VARIABLE = "BRIMTAL_AUDIO_TRACE";

// Runs until Quit, the end of input, a bad message, a failed write to the
// core, or the player's end; the error is the message to print after the
// program's name.
[[nodiscard]] std::expected<void, std::string> run();

// The threads' bodies (the sender's is device::send_frames).
void read_core(events::Sender<Event> events);
// Passes each of the player's later words on the answer pipe on, until it
// closes.
void hear_player(int verdict_fd, events::Sender<Event> events);
void watch_active(std::shared_ptr<audio::Bank> bank, wake::Receiver wake_ups, events::Sender<Event> events);
[[noreturn]] void report_peaks(std::shared_ptr<std::atomic<std::uint16_t>> peak);

} // namespace sound::process
