// The life of a voice, one function per transition:
//
// | from                        | event                               | to                              |
// |-----------------------------|-------------------------------------|---------------------------------|
// | empty playing slot          | a start, or a queued start taken    | Playing in the playing slot     |
// | Playing/Stopping, playing   | a start that is not queued          | Stopping in the fading slot     |
// | Playing/Stopping, playing   | a stop                              | Stopping in place               |
// | Playing/Stopping            | plain sound ends, forgotten stream  | Stopping with gain 0            |
// |                             | runs dry                            |                                 |
// | Stopping                    | gain current and target both 0      | removed                         |
// | any                         | its sound no longer exists          | removed                         |
#pragma once

#include "brimtal_audio_mix/mixer.hpp"

namespace brimtal_audio_mix::mixer {

// A new Playing voice of sound for request: from position 0 (a stream from
// its lead behind the writer), its gain rising from 0 over the request's fade.
[[nodiscard]] Voice start_voice(
    const Sound& sound, const StartRequest& request, std::uint32_t device_rate_hz);

// Replaced or stopped: the gain falls to 0 over fade_ms, the voice Stopping.
void fade_out(Voice& voice, std::uint16_t fade_ms, std::uint32_t device_rate_hz);

// Its sound ended: silent and Stopping at once.
void end_voice(Voice& voice);

// A Stopping voice whose gain has reached 0 for good is removed.
[[nodiscard]] bool is_spent(const Voice& voice);

} // namespace brimtal_audio_mix::mixer
