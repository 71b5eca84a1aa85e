// Trace lines of the sound helper: each command in its debug form.
#pragma once

#include "protocol/audio.hpp"

#include <string>

namespace sound::trace {

// For example "Start { channel: 0, sound: Sound { handle: 3, generation: 7 },
// gain: 100, fade_ms: 5, looped: false, duck_percent: 100, after_current: false }".
[[nodiscard]] std::string debug_form(const protocol::audio::Audio& command);

// Whether a command is traced: every one but the sample blocks.
[[nodiscard]] bool is_traced(const protocol::audio::Audio& command);

} // namespace sound::trace
