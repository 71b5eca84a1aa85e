// The watch on each decoder's processor use. A decoder reads a channel at
// the broadcast's pace, which costs it a small share of a processor; one
// that keeps a whole processor busy while its input is paced is stuck in a
// loop, or is someone else's code, and its channel is given up at once.
// The launcher, which can see its children, tells how long a decoder has
// been busy; the core, which knows when a decoder's input comes faster than
// the broadcast (the catch-up of a recording, a replayed stream), decides.
#pragma once

#include "core/trusted_core/core.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimtal::trusted_core {

// Each decoder's busy time is looked at this often.
inline constexpr Clock::duration BUSY_CHECK_PERIOD = std::chrono::seconds(1);
// A decoder busy for this long with paced input, for at least
// SPINNING_SHARE_TENTHS tenths of that time, is given up.
inline constexpr Clock::duration SPINNING_WINDOW = std::chrono::seconds(10);
inline constexpr std::int64_t SPINNING_SHARE_TENTHS = 9;

// Adds the newest look at a decoder's busy time to its looks since its
// input was last faster than paced, keeping only those still needed;
// true when the looks span at least SPINNING_WINDOW and the decoder was
// busy for SPINNING_SHARE_TENTHS of that span. A look whose busy time is
// below the last one kept is dropped, telling nothing; a look from before
// the last one (a clock that went back) starts the looks again.
[[nodiscard]] bool note_busy(std::deque<BusySample>& samples, BusySample sample);

// Its input came faster than paced: the decoder's looks start again.
void restart_busy_watch(ChannelLifecycle& channels, std::uint32_t channel);

// How long a decoder has been busy in all, its threads that ended included;
// none when it cannot be told now.
using BusyReading = std::function<std::optional<std::chrono::nanoseconds>(const DecoderHelper&)>;
// The launcher's answer, for a decoder it started; none for another.
[[nodiscard]] std::optional<std::chrono::nanoseconds> launcher_busy(const DecoderHelper& decoder);

// Ends the channel's decoder, which kept a processor busy through the
// window, and gives the channel up until it is reloaded, its tabs saying
// why; false when the channel has no decoder. The caller silences it.
[[nodiscard]] std::expected<bool, std::string> give_up_busy_decoder(
    ChannelLifecycle& channels, Telling& telling, std::uint32_t channel);

// Looks, through `busy_of`, at every decoder's busy time and gives up, at
// once, the channel of one that kept a processor busy through the window
// (give_up_busy_decoder): the channels given up, whose sound the caller
// stops.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string> check_busy_decoders(
    ChannelLifecycle& channels, Telling& telling, Instant now, const BusyReading& busy_of);

} // namespace brimtal::trusted_core
