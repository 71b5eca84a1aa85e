// The decoder's sound path: the sound receiver and the list of sound
// commands it fills through the audio outbox. The engine offers it every
// packet that is not an input record; the main loop ticks it after every
// receive, waits no longer than its deadline, names the sound page with
// message '5', and sends every queued command to the core in order.
#pragma once

#include "brimtal_audio/receiver/receiver.hpp"
#include "protocol/audio.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace decoder::sound_path {

// Commands queued before the main loop drains them; the list grows past
// this only when one step makes more.
inline constexpr std::size_t OUTBOX_CAPACITY = 64;

struct SoundPath {
    // Built once (the store's pool and the two Opus decoders); nothing on
    // the packet path allocates afterwards except the outbox's copies of
    // samples.
    [[nodiscard]] static SoundPath make();

    std::unique_ptr<brimtal_audio::receiver::Receiver> receiver;
    std::vector<protocol::audio::Audio> outbox;
};

// Takes one packet; true when it was a data-line fragment, which must not
// reach page acquisition.
[[nodiscard]] bool take_packet(SoundPath& sound, std::span<const std::uint8_t, 42> packet);
// The decoder's monotonic time in milliseconds, after every receive.
void tick(SoundPath& sound, std::uint64_t now_ms);
// The page whose sound may play (the core's message '5').
void set_page(SoundPath& sound, std::optional<std::uint16_t> page);
// The earlier of `deadline_ms` and the next time `tick` may have work.
[[nodiscard]] std::uint64_t deadline(const SoundPath& sound, std::uint64_t deadline_ms);

} // namespace decoder::sound_path
