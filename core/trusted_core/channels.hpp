// A channel's helpers over its lifetime: starting the decoders and fetchers
// the open tabs want, closing a channel, feeding its decoder, and the
// decoder's messages and the ends of its helpers.
#pragma once

#include "core/trusted_core/core.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal::trusted_core {

// The channel of the active window's active tab, if it has one.
[[nodiscard]] std::optional<std::uint32_t> active_channel(const session::Session& session);

// The channel sweep: starts what the wanted channels lack, lets channels
// nobody looked at for a while sleep, and stops the helpers of channels no
// tab wants. A helper that cannot start is its channel's problem, not the
// run's; only a core without a broker fails.
[[nodiscard]] Done start_channel(Core& core);
// The channel loses its decoder (its fetcher keeps running); its links,
// typing and sound state are dropped.
void close_channel(Core& core, std::uint32_t channel);
// One message toward the channel's decoder, written when it runs and kept
// for a later decoder.
void feed_decoder(Core& core, std::uint32_t channel, protocol::decoder::ToDecoder&& message);
[[nodiscard]] Handled on_decoder(Core& core, std::uint32_t channel, protocol::decoder::FromDecoder&& message);
[[nodiscard]] Handled on_decoder_ended(
    Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id);
[[nodiscard]] Handled on_fetcher_ended(
    Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id);
// The channel gets no decoder until a reload gives its tab a new channel:
// the line goes to standard error and the console, and every tab that
// shows the channel shows the notice.
[[nodiscard]] Done give_up_channel(Core& core, std::uint32_t channel, std::string_view line, std::string_view notice);

} // namespace brimtal::trusted_core
