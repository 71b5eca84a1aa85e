// The mixer bank: one Mixer per sound source behind one mutex, shared by the
// main thread (commands and settings), the sender of frames (rendering) and
// the watcher (which sources are active).
#pragma once

#include "brimtal_audio_mix/mixer.hpp"
#include "protocol/audio.hpp"
#include "sound/wake.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace sound::audio {

using brimtal_audio_mix::mixer::Mixer;

// The core forwards at most 16,777,216 samples per channel and 33,554,432
// in all; the sound helper also keeps forgotten sounds that voices still
// play. Twice the core's limits leaves room for those and bounds memory
// whatever the core sends.
inline constexpr std::uint64_t MAX_SOURCE_SAMPLES = 33'554'432;
inline constexpr std::uint64_t MAX_TOTAL_SAMPLES = 67'108'864;

struct Source {
    Mixer mixer;
    // Whether the mixer was active at the last check: a change wakes the
    // watcher.
    bool was_active = false;
};

struct Mixers {
    // Wakes the watcher; dropped for good once the watcher is gone.
    std::optional<wake::Sender> notify;
    // Wakes the sender of frames when a voice starts to play (the bank's).
    std::condition_variable* sounding = nullptr;
    std::map<std::uint32_t, Source> mixers;
    // Sources muted by the core, whether or not they have a Mixer.
    std::set<std::uint32_t> muted;
    std::uint32_t device_rate_hz = 1;
    bool enabled = true;
    bool any_active = false;
    // How many Mixers were active at the last check.
    std::size_t active_count = 0;
    std::uint8_t volume = 100;

    [[nodiscard]] bool is_muted(std::uint32_t id) const { return !enabled || muted.contains(id); }

    // Fills out with the mix of every active Mixer; silent when out is
    // longer than scratch. Allocates nothing. The caller holds the lock.
    void render(std::span<std::int16_t> out, std::span<std::int16_t> scratch);

    // Checks which sources are active and wakes the watcher when the set
    // changed. Never waits. The caller holds the lock.
    void notify_activity();
};

struct Bank {
    std::mutex mutex;
    // Signalled, under the lock, when some Mixer becomes active.
    std::condition_variable sounding;
    Mixers mixers;
};

// A new bank for a device of device_rate_hz, with the sending side of its
// wake-up channel.
[[nodiscard]] std::shared_ptr<Bank> make_bank(std::uint32_t device_rate_hz, wake::Sender notify);

enum class Applied : std::uint8_t {
    Done,
    NoMixer,        // a command for a source that has defined nothing
    TooManySamples, // a Define or Stream over the sample limits, dropped
};

// Applies one command of source id. Buffers are allocated before the lock is
// taken, and a Mixer removed by Reset is freed after it is released.
Applied apply(Bank& bank, std::uint32_t id, protocol::audio::Audio command);

// Stores the core's sound switch and volume and updates every master gain.
void set_sound(Bank& bank, bool enabled, std::uint8_t volume);

// The ids of the active sources, ascending.
[[nodiscard]] std::vector<std::uint32_t> active_sources(Bank& bank);

} // namespace sound::audio
