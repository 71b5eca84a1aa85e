// Starting a channel's helpers, for the channel sweep and the decoder's
// restart with a larger page store. A helper that cannot start is its
// channel's problem: it is reported, and the run goes on. Only a core
// without a broker fails, with NO_BROKER.
#pragma once

#include "core/trusted_core/core.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal::trusted_core {

inline constexpr std::string_view NO_BROKER = "no broker: this trusted core starts nothing";
// The notice of a network channel's tab whose fetcher the launcher could not start.
inline constexpr std::string_view NO_FETCHER_NOTICE
    = "This browser cannot open network channels here: its fetcher cannot be started";

// A new decoder for the channel with the channel's page-store size, the
// kept stream already written to it; none when it could not start (the
// channel is then given up until it is reloaded).
[[nodiscard]] std::expected<std::optional<DecoderHelper>, std::string> start_channel_decoder(
    Core& core, std::uint32_t channel);
// The sweep's decoder start: the decoder goes into the map, its
// confinement into the channel's console.
[[nodiscard]] Done open_decoder(Core& core, std::uint32_t channel);
// The sweep's fetcher start; a fetcher that cannot start is reported, and
// its channel is given up, with its tab's notice, until it is reloaded.
[[nodiscard]] Done open_fetcher(Core& core, std::uint32_t channel, std::string_view address);

// The channel's sound stops: the commands that silence it are delivered.
void silence_channel(Core& core, std::uint32_t channel);
// A helper that failed before it said it was confined, marked in the
// update status.
void record_start_fault(UpdateStatus& update, std::string_view text);

} // namespace brimtal::trusted_core
