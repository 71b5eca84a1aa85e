// A channel's helpers over its lifetime: starting the decoders and fetchers
// the open tabs want, closing a channel, feeding its decoder, and the
// decoder's messages and the ends of its helpers.
#pragma once

#include "core/trusted_core/core.hpp"

#include <cstdint>

namespace brimtal::trusted_core {

// Starts what the wanted channels lack; a channel whose decoder cannot
// start is that channel's problem, not the run's.
[[nodiscard]] Done start_channels(Core& core);
// Stops the channel's helpers; its page models forget it.
void close_channel(Core& core, std::uint32_t channel);
// One message toward the channel's decoder.
void feed_decoder(Core& core, std::uint32_t channel, protocol::decoder::ToDecoder&& message);
[[nodiscard]] Handled on_decoder(Core& core, std::uint32_t channel, protocol::decoder::FromDecoder&& message);
[[nodiscard]] Handled on_decoder_ended(Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id);
[[nodiscard]] Handled on_fetcher_ended(Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id);

} // namespace brimtal::trusted_core
